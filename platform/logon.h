#pragma once

// Verifying an account's password and finding who it is.

#include <string>

#include "platform/debuggee.h"

namespace platform {

struct logon_result {
  bool ok = false;
  account identity;     // when ok: uid, gid and supplementary groups
  int error = 0;        // otherwise: EACCES for a refused logon, or the system's code
  std::string message;  // otherwise: the authentication system's text
};

// The PAM service under which passwords are verified. Without its own file in
// /etc/pam.d, PAM uses the "other" configuration.
inline constexpr const char* logon_service = "invoke";

// `user` is "domain\name" or "name"; a bare name and the domain "." (or an
// empty one) name a
// local account, any other domain is looked up as "domain\name". The
// password (null: empty) is verified and the account's validity checked
// with PAM; it is handed to PAM only and neither kept nor copied elsewhere.
// Logons are serialized: PAM modules are not all safe to run at once.
logon_result log_on(const char* user, const char* password);

}  // namespace platform
