#pragma once

#include <curl/curl.h>

#include <QString>

namespace corvane {

// libcurl, opened at the first request instead of at start-up. Linked in, it
// brings its TLS, Kerberos, LDAP and RTMP libraries (several MiB resident,
// and their constructors) into every run, also the many that never talk to
// the server. The functions the transport calls, resolved once; the
// variadic ones stay variadic, as libcurl declares them.
struct CurlLibrary
{
    CURLcode (*globalInit)(long flags) = nullptr;
    const char *(*easyStrerror)(CURLcode code) = nullptr;
    CURL *(*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL *easy, CURLoption option, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL *easy, CURLINFO info, ...) = nullptr;
    void (*easyCleanup)(CURL *easy) = nullptr;
    curl_slist *(*slistAppend)(curl_slist *list, const char *text) = nullptr;
    void (*slistFreeAll)(curl_slist *list) = nullptr;
    CURLM *(*multiInit)() = nullptr;
    CURLMcode (*multiAddHandle)(CURLM *multi, CURL *easy) = nullptr;
    CURLMcode (*multiRemoveHandle)(CURLM *multi, CURL *easy) = nullptr;
    CURLMcode (*multiPerform)(CURLM *multi, int *running) = nullptr;
    CURLMcode (*multiPoll)(CURLM *multi, curl_waitfd extra[], unsigned extraCount, int timeoutMs, int *ready) = nullptr;
    CURLMsg *(*multiInfoRead)(CURLM *multi, int *queued) = nullptr;
    CURLMcode (*multiCleanup)(CURLM *multi) = nullptr;
    CURLSH *(*shareInit)() = nullptr;
    CURLSHcode (*shareSetopt)(CURLSH *share, CURLSHoption option, ...) = nullptr;
    CURLSHcode (*shareCleanup)(CURLSH *share) = nullptr;
    char *(*version)() = nullptr; // "libcurl/7.88.1 OpenSSL/3.0.11 ...", for the report for support

    // The process's libcurl: opened, resolved and globally initialised on
    // the first call (from any thread), never closed. Null when that failed,
    // with the reason in `error`; every later call gives the same answer.
    static const CurlLibrary *instance(QString &error);

    // Opens `file` and resolves every function above from it, without
    // initialising anything. False with the reason in `error` when the file
    // cannot be opened or lacks one of them (nothing stays open then).
    bool resolve(const char *file, QString &error);
};

} // namespace corvane
