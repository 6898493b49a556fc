#pragma once

#include <QString>
#include <QUrl>

// Fixed facts about this program: the maker's web addresses and legal notice
// (the version comes from twindle/version.h).
namespace app_info {

inline constexpr const char* WebHost = "www.sensa-llc.example";
inline constexpr const char* LegalNotice = "\u00a9 2026 Sensa LLC. All rights reserved.";

// An address on the maker's web site with the campaign query of a menu entry.
QUrl webUrl(const QString& path, const QString& medium);

}  // namespace app_info
