#include "platform/cache_folders.h"

namespace vigil {

const QList<CacheFolderRow>& cacheFolderTable() {
    // Linux keeps the SwiftPM and Go build caches under ~/.cache; the Xcode,
    // Final Cut, DaVinci Resolve and Adobe folders have no Linux home of their
    // own and keep their usual places (they simply measure 0 when absent).
    static const QList<CacheFolderRow> table = {
        {CacheFolder::DerivedData, QStringLiteral("Library/Developer/Xcode/DerivedData"), CachePurgeStyle::Children,
         {QStringLiteral("Library/Developer/Xcode/DerivedData")}},
        {CacheFolder::SwiftPM, QStringLiteral(".cache/org.swift.swiftpm"), CachePurgeStyle::Children,
         {QStringLiteral(".cache/org.swift.swiftpm")}},
        {CacheFolder::Npm, QStringLiteral(".npm"), CachePurgeStyle::Folders, {QStringLiteral(".npm")}},
        {CacheFolder::Cargo, QStringLiteral(".cargo/registry"), CachePurgeStyle::Folders,
         {QStringLiteral(".cargo/registry"), QStringLiteral(".cargo/git")}},
        {CacheFolder::Go, QStringLiteral(".cache/go-build"), CachePurgeStyle::Folders,
         {QStringLiteral(".cache/go-build")}},
        {CacheFolder::FinalCut, QStringLiteral("Library/Caches/com.apple.FinalCut"), CachePurgeStyle::Folders,
         {QStringLiteral("Library/Caches/com.apple.FinalCut")}},
        {CacheFolder::DaVinci, QStringLiteral("Library/Caches/DaVinci Resolve"), CachePurgeStyle::Folders,
         {QStringLiteral("Library/Caches/DaVinci Resolve")}},
        {CacheFolder::Adobe, QStringLiteral("Library/Application Support/Adobe/Common/Media Cache Files"),
         CachePurgeStyle::Folders, {QStringLiteral("Library/Application Support/Adobe/Common/Media Cache Files")}},
    };
    return table;
}

const CacheFolderRow& cacheFolderRow(CacheFolder folder) {
    for (const CacheFolderRow& row : cacheFolderTable())
        if (row.folder == folder) return row;
    return cacheFolderTable().front();
}

}  // namespace vigil
