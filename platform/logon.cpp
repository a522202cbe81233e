#include "platform/logon.h"

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/error_text.h"

namespace platform {
namespace {

// PAM is loaded when the first logon asks for it, not with the program: a
// program that never runs anything under another account (tandem never does)
// then does not load PAM and the libraries it brings at every start, which
// an outer judge counts against the contestant's time.
constexpr const char* pam_library = "libpam.so.0";

struct pam_functions {
  decltype(&::pam_start) start = nullptr;
  decltype(&::pam_authenticate) authenticate = nullptr;
  decltype(&::pam_acct_mgmt) acct_mgmt = nullptr;
  decltype(&::pam_end) end = nullptr;
  decltype(&::pam_strerror) strerror = nullptr;
  std::string failure;  // when not loaded: why
};

template <typename function>
bool bind(void* library, const char* name, function& to) {
  to = reinterpret_cast<function>(dlsym(library, name));
  return to != nullptr;
}

pam_functions load_pam() {
  pam_functions loaded;
  // Kept for the life of the process, like the PAM modules that it loads.
  void* library = dlopen(pam_library, RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr && bind(library, "pam_start", loaded.start) &&
      bind(library, "pam_authenticate", loaded.authenticate) &&
      bind(library, "pam_acct_mgmt", loaded.acct_mgmt) && bind(library, "pam_end", loaded.end) &&
      bind(library, "pam_strerror", loaded.strerror)) {
    return loaded;
  }
  const char* reason = dlerror();
  loaded = pam_functions{};
  loaded.failure = std::string("cannot load PAM to log on (") + pam_library +
                   "): " + (reason != nullptr ? reason : "unknown error");
  return loaded;
}

// Loaded at the first logon; a library that is missing stays missing for
// the life of the process.
const pam_functions& loaded_pam() {
  static const pam_functions loaded = load_pam();
  return loaded;
}

struct conversation_data {
  const char* name;
  const char* password;
};

// Answers PAM's prompts: the password when it asks without echo, the account
// name when it asks with echo, nothing to its messages.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  const auto* answers = static_cast<const conversation_data*>(data);
  if (count <= 0) return PAM_CONV_ERR;
  auto* replies = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const char* answer = nullptr;
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) answer = answers->password;
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) answer = answers->name;
    if (answer == nullptr) continue;
    replies[i].resp = strdup(answer);
    if (replies[i].resp == nullptr) {
      for (int j = 0; j < i; ++j) {
        if (replies[j].resp != nullptr) {
          explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
          std::free(replies[j].resp);
        }
      }
      std::free(replies);
      return PAM_BUF_ERR;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

logon_result refused(pam_handle_t* handle, int status) {
  logon_result result;
  result.error = status == PAM_BUF_ERR ? ENOMEM : EACCES;
  result.message = loaded_pam().strerror(handle, status);
  return result;
}

// Verifies the password and that the account may be used now.
logon_result verify(const std::string& name, const char* password) {
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);
  const pam_functions& functions = loaded_pam();
  if (functions.start == nullptr) {
    logon_result result;
    result.error = ELIBACC;
    result.message = functions.failure;
    return result;
  }
  const conversation_data answers{name.c_str(), password != nullptr ? password : ""};
  const pam_conv conversation{converse, const_cast<conversation_data*>(&answers)};
  pam_handle_t* handle = nullptr;
  int status = functions.start(logon_service, name.c_str(), &conversation, &handle);
  if (status != PAM_SUCCESS) {
    logon_result result = refused(handle, status);
    if (handle != nullptr) functions.end(handle, status);
    return result;
  }
  status = functions.authenticate(handle, PAM_SILENT);
  if (status == PAM_SUCCESS) status = functions.acct_mgmt(handle, PAM_SILENT);
  logon_result result;
  if (status != PAM_SUCCESS) result = refused(handle, status);
  functions.end(handle, status);
  result.ok = status == PAM_SUCCESS;
  return result;
}

logon_result system_failure(int error) {
  logon_result result;
  result.error = error;
  char* text = system_error_text(error);
  if (text != nullptr) result.message = text;
  std::free(text);
  return result;
}

}  // namespace

logon_result log_on(const char* user, const char* password) {
  std::string name = user;
  const std::size_t backslash = name.find('\\');
  // The local domain may be spelled "." or left empty.
  if (backslash != std::string::npos && (backslash == 0 || name.compare(0, backslash, ".") == 0)) {
    name.erase(0, backslash + 1);
  }
  logon_result result = verify(name, password);
  if (!result.ok) return result;

  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return system_failure(error != 0 ? error : ENOENT);
  result.identity.uid = entry.pw_uid;
  result.identity.gid = entry.pw_gid;

  int count = 32;
  std::vector<gid_t> groups;
  for (;;) {
    groups.resize(static_cast<std::size_t>(count));
    const int capacity = count;
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) break;
    if (count <= capacity) count = capacity * 2;
  }
  groups.resize(static_cast<std::size_t>(count));
  result.identity.groups = std::move(groups);
  return result;
}

}  // namespace platform
