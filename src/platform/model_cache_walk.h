#pragma once
// Walks of the local model caches (~/.ollama/models/blobs and
// ~/.cache/huggingface/hub) for large model files, and the guarded delete of
// one listed file.
#include <QList>
#include <QString>

namespace vigil {

struct ModelCacheEntry {
    QString name;  // last path component
    qint64 size = 0;
    QString path;  // full path
    QString type;  // "Ollama" or "HuggingFace"
};

namespace ModelCacheWalk {

// The two cache roots under a home folder.
QString ollamaRoot(const QString& home);
QString huggingFaceRoot(const QString& home);

// Regular files under root whose size is above minBytes, in walking order.
// A root that is itself a symbolic link gives nothing.
// Hidden files are skipped and hidden folders not entered; symbolic links are
// never followed and never listed (a link's target is not counted); unreadable
// folders and items are skipped; a missing root gives nothing.
QList<ModelCacheEntry> largeFiles(const QString& root, qint64 minBytes, const QString& type);

// Ollama files above 50,000,000 bytes, then Hugging Face files above
// 10,000,000 bytes, largest first; equal sizes keep the order found.
QList<ModelCacheEntry> scan(const QString& home);

// True when path lies strictly inside one of the two roots under home, with
// no "." or ".." component, its real parent folder still inside that root's
// real location, and the path itself a file or a symbolic link (not followed).
bool isDeletableCacheItem(const QString& home, const QString& path);

// Removes one directory entry (never recursing, never following a link).
bool unlinkItem(const QString& path);

}  // namespace ModelCacheWalk

}  // namespace vigil
