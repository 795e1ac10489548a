#pragma once

// What the About tab says about this build: its version and its licence text.

#include <QString>

namespace vesk::AboutInfo {

// "{short} ({build})", each part falling back to "0.1.0" and "Dev" when empty.
QString version(const QString& shortVersion, const QString& build);
// The version this program was built as (the build system passes it in); "0.1.0 (Dev)" when it did not.
QString buildVersion();

// The licence text: the resource `resource` when it reads as UTF-8 text (empty text included), else the
// file `fallbackFile` (by default "LICENSE" in the working folder), else empty. When a licence was found, the
// notices of the libraries the program links (`notices`, when it reads as UTF-8 text) follow it after a blank
// line, so the one view and the one copy carry both. Reads files: call it off the GUI thread.
QString loadLicence(const QString& resource = QStringLiteral(":/vesk/LICENSE.txt"), const QString& fallbackFile = {},
                    const QString& notices = QStringLiteral(":/vesk/THIRD-PARTY-NOTICES.txt"));

} // namespace vesk::AboutInfo
