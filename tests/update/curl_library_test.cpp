// libcurl is opened at run time: what the loader says when the library is
// missing or is not libcurl, and that a transport loads it only once a
// request is made (the commands that never talk to the server stay without
// it and its TLS libraries).
#include "update/CurlHttpTransport.h"
#include "update/CurlLibrary.h"

#include <QFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

bool curlMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
}

} // namespace

TEST(CurlLibrary, ResolveFromFile)
{
    struct Row
    {
        const char *file;
        bool ok;
        QString errorPart; // what the reason names
    };
    const Row rows[] = {
        {"libcurl.so.4", true, {}},
        {"libcorvane-absent.so.9", false, u"libcorvane-absent.so.9"_s},
        // A real library that is not libcurl: the first missing function is named.
        {"libz.so.1", false, u"curl_global_init"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        CurlLibrary library;
        QString error;
        ASSERT_EQ(library.resolve(row.file, error), row.ok) << error.toStdString();
        if (row.ok) {
            EXPECT_TRUE(error.isEmpty());
            EXPECT_NE(library.version, nullptr); // the last one resolved
            continue;
        }
        EXPECT_TRUE(error.startsWith(u"Не удалось загрузить libcurl: "_s)) << error.toStdString();
        EXPECT_TRUE(error.contains(row.errorPart)) << error.toStdString();
        EXPECT_EQ(library.globalInit, nullptr); // nothing half-filled
    }
}

TEST(CurlLibrary, LoadedAtTheFirstRequestOnly)
{
    // In a process of its own: another case may have loaded libcurl here already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (curlMapped()) {
                std::fputs("libcurl loaded at start-up\n", stderr);
                std::_Exit(1);
            }
            // A loopback port bound but not listening: refused at once.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0
                || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
                std::_Exit(2);
            CurlHttpTransport transport;
            if (curlMapped()) {
                std::fputs("libcurl loaded with the transport\n", stderr);
                std::_Exit(1);
            }
            const HttpReply reply =
                transport.get(u"http://127.0.0.1:%1/"_s.arg(ntohs(address.sin_port)), 1024, HttpWork{});
            ::close(fd);
            std::fprintf(stderr, "%s\n", reply.error.toUtf8().constData());
            std::_Exit(curlMapped() && !reply.ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Соединение не установлено");
}
