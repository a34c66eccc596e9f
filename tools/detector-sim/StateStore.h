#pragma once

// What the detector keeps in its flash: the images written into it and the
// versions read from them, in a folder so a restarted simulator remembers.

#include "SimProtocol.h"

#include <QByteArray>
#include <QString>

namespace corvane::sim {

class StateStore
{
public:
    // An empty folder keeps nothing.
    explicit StateStore(QString dir = {});

    bool enabled() const { return !m_dir.isEmpty(); }
    QString dir() const { return m_dir; }
    // Creates the folder when missing.
    bool prepare(QString *error) const;

    // database.bin, firmware.bin or sound-NN.bin.
    static QString imageFileName(char kind, std::uint8_t byte1);
    bool storeImage(const QString &fileName, const QByteArray &content, QString *error) const;

    // state.json: {"database":"D.M.YY","firmware":"XX.XX"}. Loading takes only
    // the well-formed values found and leaves the rest of the identity alone.
    bool saveVersions(const Identity &identity, QString *error) const;
    void loadVersions(Identity &identity) const;

private:
    bool writeAtomically(const QString &fileName, const QByteArray &content, QString *error) const;
    QString m_dir;
};

} // namespace corvane::sim
