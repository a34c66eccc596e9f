#pragma once

#include "update/AccountStore.h"

#include <QDir>
#include <QString>

namespace corvane::test {

// Account-store options that keep to `folder`: the settings file and the key
// file at these places below it, and the desktop's secret store left alone,
// so that no test reads or writes the account of the user running it.
inline AccountStore::Options accountStoreOptions(const QString &folder,
                                                 const QString &settings = QStringLiteral("User.ini"),
                                                 const QString &keyFile = QStringLiteral("seal.key"))
{
    AccountStore::Options options;
    options.settingsPath = QDir(folder).filePath(settings);
    options.keys.useKeychain = false;
    options.keys.keyFilePath = QDir(folder).filePath(keyFile);
    return options;
}

} // namespace corvane::test
