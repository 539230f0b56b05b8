#pragma once

#include "app/settings/SyncServerModel.h"

namespace brovik {

class SyncPasswordStore;
class UserDefaults;

// The sign-in's services as the application wires them: the connection string
// in the settings ("syncServer"), the check through the sync server's module on
// the thread pool, and the password in the secret store.
SyncServerModel::Environment syncSignInEnvironment(UserDefaults& defaults, SyncPasswordStore& passwords);

} // namespace brovik
