#pragma once

#include <QString>
#include <QUrl>

// Fixed facts about this program: its version and the maker's web addresses.
namespace app_info {

inline constexpr const char* VersionName = "0.17.0 Beta";
inline constexpr int BuildNumber = 33;
// The version as the update server compares it.
inline constexpr int VersionCode = 69632;
inline constexpr const char* WebHost = "www.sensa-llc.example";
inline constexpr const char* LegalNotice = "\u00a9 2026 Sensa LLC. All rights reserved.";

// An address on the maker's web site with the campaign query of a menu entry.
QUrl webUrl(const QString& path, const QString& medium);

}  // namespace app_info
