#pragma once

// The iCloud state of one vault file, download requests, the eviction error, and the iCloud
// placeholder names (a dot, the file's name, ".icloud", in the same folder).
//
// Every answer comes from the installed `UbiquityService` (Platform/UbiquityService.h). On Linux no
// file is an iCloud item: every existing file is `notUbiquitous`, nothing is dataless, and
// `placeholder`, `stale` and `downloading` arise only under a test's fake service.
//
// All functions are synchronous, keep no state and may be called from any thread. Paths are absolute.

#include "Platform/UbiquityService.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk {

enum class UbiquityStatus {
    materialised,  // the current content is here (also an iCloud item whose download status is unreadable)
    stale,         // a local copy is here, but the server has a newer version
    placeholder,   // the content is not here: dataless, not downloaded, or only its placeholder exists
    downloading,   // the service is downloading it now
    notUbiquitous, // not an iCloud item (or missing without a placeholder)
};

// True for stale, placeholder and downloading.
bool needsDownload(UbiquityStatus status);
// True for materialised, stale and notUbiquitous.
bool hasLocalContent(UbiquityStatus status);

namespace ubiquity {

// The state of a file. Never fails.
UbiquityStatus of(const QString& path);

// Asks the service to download the file, or, when that is refused and its placeholder exists, the
// placeholder. Throws the error of the file's own request when both are refused.
void startDownload(const QString& path);

// Whether an error is the one a read raises when evicted content could not be brought back. Decided
// by the service, never by an errno value (errno 11 is EAGAIN on Linux).
bool isEvictionError(const std::exception& error);

// Whether the file's content has been evicted; false for a missing file.
bool isDataless(const QString& path);

// The path of the file's placeholder: the same folder, "." + name + ".icloud".
QString stubURL(const QString& path);

// The state from what the service reports for an item (an absent flag counts as false).
UbiquityStatus classify(bool isUbiquitous, bool isDownloading,
                        std::optional<UbiquityDownloadingStatus> downloadingStatus);

// The name a placeholder file name stands for: ".Plan.md.icloud" (any case of ".icloud") gives
// "Plan.md"; absent for names that are no placeholder names, including the placeholder of a hidden
// file ("..hidden.icloud"). Lengths are counted in characters (grapheme clusters).
std::optional<QString> logicalName(QStringView stubName);

// Starts a download for every file below `folder` whose content is missing or out of date,
// including files present only as placeholders, and returns how many were started. Folders whose
// names begin with "." are not entered. With `extensions` (lower-case, without dots), only files
// with one of them count. Never fails.
int materialiseAll(const QString& folder, const std::optional<QSet<QString>>& extensions = std::nullopt);

// Runs `operation` with the automatic download of dataless files switched off for the calling
// thread; returns its result or rethrows its exception.
template <class Operation>
auto withoutMaterialising(Operation&& operation) -> std::invoke_result_t<Operation&>
{
    using Result = std::invoke_result_t<Operation&>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        ubiquityService().runWithoutMaterialising([&] {
            try {
                operation();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        ubiquityService().runWithoutMaterialising([&] {
            try {
                result.emplace(operation());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace ubiquity
} // namespace vesk
