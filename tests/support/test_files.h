#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

// Small files that tests write and read back.
namespace quillmar::test {

// The file's bytes; nothing when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file with `bytes`; a failure ends the test with an exception.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the test file " + path.toStdString());
}

// Makes a sparse file of `size` bytes that ends in `tail`: only the tail
// takes room on disk, so a test can afford a file of any size.
inline void WriteSparseFile(const QString& path, qint64 size, const QByteArray& tail) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size) ||
        !file.seek(size - tail.size()) || file.write(tail) != tail.size())
        throw std::runtime_error("cannot write the sparse test file " + path.toStdString());
}

// The last `count` bytes of the file; nothing when it cannot be read.
inline QByteArray ReadFileTail(const QString& path, qint64 count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::max<qint64>(0, file.size() - count))) return {};
    return file.read(count);
}

// How many bytes this process has read through read calls so far, as the
// kernel counts them ("rchar"); -1 where the system does not say. Tests
// take the difference around a step to see how much of a file it read.
inline qint64 BytesReadByProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The file's permission bits; 0 when it does not exist.
inline unsigned ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

} // namespace quillmar::test
