#include "update/UpdateRules.h"

namespace corvane::update {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool databaseVersionFound(const QByteArray &item, const QByteArray &version)
{
    // An empty version (a detector that gave none) is in every text: it
    // would make every database look current.
    if (version.isEmpty())
        return false;
    const qsizetype length = version.size();
    for (qsizetype at = item.indexOf(version); at >= 0; at = item.indexOf(version, at + 1)) {
        const bool digitBefore = at > 0 && isDigit(item.at(at - 1));
        const bool digitAfter = at + length < item.size() && isDigit(item.at(at + length));
        if (!digitBefore && !digitAfter)
            return true;
        if (at >= item.size())
            break;
    }
    return false;
}

bool firmwareVersionItemValid(const QByteArray &item)
{
    return item.size() == 5;
}

bool firmwareVersionFound(const QByteArray &item, const QByteArray &version)
{
    // Zero bytes in the identification give an empty version, which every
    // item contains: such a detector would never be updated.
    return !version.isEmpty() && item.contains(version);
}

ImageSize checkImageSize(qint64 size)
{
    if (size < kMinimumImageSize)
        return ImageSize::TooShort;
    if (size > kMaximumImageSize)
        return ImageSize::TooLong;
    return ImageSize::Acceptable;
}

} // namespace corvane::update
