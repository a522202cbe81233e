#include "platform/logon.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/error_text.h"

namespace platform {
namespace {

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
  result.message = pam_strerror(handle, status);
  return result;
}

// Verifies the password and that the account may be used now.
logon_result verify(const std::string& name, const char* password) {
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);
  const conversation_data answers{name.c_str(), password != nullptr ? password : ""};
  const pam_conv conversation{converse, const_cast<conversation_data*>(&answers)};
  pam_handle_t* handle = nullptr;
  int status = pam_start(logon_service, name.c_str(), &conversation, &handle);
  if (status != PAM_SUCCESS) {
    logon_result result = refused(handle, status);
    if (handle != nullptr) pam_end(handle, status);
    return result;
  }
  status = pam_authenticate(handle, PAM_SILENT);
  if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
  logon_result result;
  if (status != PAM_SUCCESS) result = refused(handle, status);
  pam_end(handle, status);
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
