/*
 * Opens libcurl at run time and fills a table of function pointers through which the transport
 * makes its calls. instance runs resolve and then globalInit once, and keeps the outcome, good or
 * bad, in a function-level static. resolve looks up each function with bind and stops at the first
 * one missing. Callers therefore get either a complete, initialised table or null with a reason.
 */
#include "update/CurlLibrary.h"

#include "common/AppTexts.h"

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// The soname of libcurl 7.16 and later; libcurl4 (OpenSSL) provides it.
constexpr char kCurlFile[] = "libcurl.so.4";

// The pointer type is deduced from the field passed in, and nothing checks it against the symbol:
// name and field must be paired correctly, or the call goes through a wrong signature.
template<typename Function>
bool bind(void *library, const char *name, Function &function, QString &error)
{
    // Clears any older error, so the text read after a failed lookup belongs to this symbol.
    dlerror();
    void *symbol = dlsym(library, name);
    if (!symbol) {
        // dlerror can be null here if the symbol exists with a null address; the message then
        // names the function instead.
        const char *why = dlerror();
        error = UpdateTexts::tr("Не удалось загрузить libcurl: %1")
                    .arg(why ? QString::fromLocal8Bit(why)
                             : UpdateTexts::tr("нет функции %1").arg(QString::fromLatin1(name)));
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

} // namespace

bool CurlLibrary::resolve(const char *file, QString &error)
{
    // RTLD_LOCAL: nothing else in the process binds to libcurl's symbols.
    void *library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        error = UpdateTexts::tr("Не удалось загрузить libcurl: %1")
                    .arg(why ? QString::fromLocal8Bit(why) : QString::fromLatin1(file));
        return false;
    }
    // Filled aside and copied over only when complete, so a failed resolve leaves this object's
    // pointers as they were.
    CurlLibrary found;
    // The && chain stops at the first failure, so `error` keeps the reason for that function. A
    // function added to the struct needs a line here too, or its pointer stays null.
    const bool all = bind(library, "curl_global_init", found.globalInit, error)
                     && bind(library, "curl_easy_strerror", found.easyStrerror, error)
                     && bind(library, "curl_easy_init", found.easyInit, error)
                     && bind(library, "curl_easy_setopt", found.easySetopt, error)
                     && bind(library, "curl_easy_getinfo", found.easyGetinfo, error)
                     && bind(library, "curl_easy_cleanup", found.easyCleanup, error)
                     && bind(library, "curl_slist_append", found.slistAppend, error)
                     && bind(library, "curl_slist_free_all", found.slistFreeAll, error)
                     && bind(library, "curl_multi_init", found.multiInit, error)
                     && bind(library, "curl_multi_add_handle", found.multiAddHandle, error)
                     && bind(library, "curl_multi_remove_handle", found.multiRemoveHandle, error)
                     && bind(library, "curl_multi_perform", found.multiPerform, error)
                     && bind(library, "curl_multi_poll", found.multiPoll, error)
                     && bind(library, "curl_multi_info_read", found.multiInfoRead, error)
                     && bind(library, "curl_multi_cleanup", found.multiCleanup, error)
                     && bind(library, "curl_share_init", found.shareInit, error)
                     && bind(library, "curl_share_setopt", found.shareSetopt, error)
                     && bind(library, "curl_share_cleanup", found.shareCleanup, error)
                     && bind(library, "curl_version", found.version, error);
    if (!all) {
        // Nothing of it ran yet, so closing it is safe.
        dlclose(library);
        return false;
    }
    *this = found;
    // Only the pointers are copied. The dlopen handle is not stored, so the library stays open and
    // they remain valid.
    return true;
}

const CurlLibrary *CurlLibrary::instance(QString &error)
{
    // Holds the outcome together with its reason, so later callers can be given the same error
    // without another attempt.
    struct Loaded
    {
        CurlLibrary library;
        QString error;
        bool ok = false;
    };
    // Built once, whichever thread asks first; libcurl stays open for the
    // life of the process (OpenSSL does not take being unloaded well).
    static const Loaded loaded = [] {
        Loaded result;
        // globalInit is itself one of the resolved pointers, so resolve must succeed before it can
        // be called.
        if (!result.library.resolve(kCurlFile, result.error))
            return result;
        // On failure the library stays open, and easyStrerror from the same table supplies the
        // text.
        if (const CURLcode code = result.library.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            result.error = UpdateTexts::tr("Не удалось подготовить libcurl: %1")
                               .arg(QString::fromUtf8(result.library.easyStrerror(code)));
            return result;
        }
        result.ok = true;
        return result;
    }();
    // `error` is written only on failure; after a success it keeps whatever the caller had in it.
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    // Points into the static object, so callers may keep it, as the transport's Handles does by
    // reference, and must not delete it.
    return &loaded.library;
}

} // namespace corvane
