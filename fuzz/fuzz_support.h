#pragma once
// Shared helpers of the fuzz targets: a Qt core application, a scratch folder
// for the readers that take a file tree, and the split of one input into the
// files of such a tree.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vigil::fuzz {

// Called once from LLVMFuzzerInitialize.
inline void startQt(int* argc, char*** argv) {
    static QCoreApplication* app = nullptr;
    if (!app) app = new QCoreApplication(*argc, *argv);
}

// A folder that lives as long as the fuzzing run.
inline const QString& scratch() {
    static QTemporaryDir* dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vigil-fuzz-XXXXXX"));
    static const QString path = dir->path();
    return path;
}

// The input cut at NUL bytes into at most `count` pieces (missing ones empty).
inline std::vector<QByteArray> pieces(const uint8_t* data, size_t size, size_t count) {
    std::vector<QByteArray> out(count);
    size_t index = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size && index < count; ++i) {
        if (i == size || data[i] == 0) {
            out[index++] = QByteArray(reinterpret_cast<const char*>(data) + start, qsizetype(i - start));
            start = i + 1;
        }
    }
    return out;
}

// Writes text at root + relative path; an empty piece means "no such file".
inline void place(const QString& root, const QString& relative, const QByteArray& text) {
    const QString path = root + QLatin1Char('/') + relative;
    if (text.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace vigil::fuzz

#define VIGIL_FUZZ_INIT                                                  \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {       \
        vigil::fuzz::startQt(argc, argv);                                 \
        return 0;                                                         \
    }
