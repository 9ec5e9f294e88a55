#pragma once

class LoginItem;

// Whether the application opens when the person logs in. The state is always read from the login
// item itself; the application stores nothing of its own about it.
namespace OpenAtLogin {

// Registers (true) or unregisters (false) the login item and logs the outcome (category "app").
// Never fails to the caller.
void set(LoginItem &item, bool on);
bool isEnabled(const LoginItem &item);

} // namespace OpenAtLogin
