/*
 * Reads machine facts from text files under a root folder joined by proc::joinRoot. fileText and
 * lineValue turn a file into text and pick one key's value; each public method tries its sources
 * in order and passes what it found through singleLine.
 */
#include "platform/hardware_facts.h"

#include <QStringList>
#include <unistd.h>

#include "core/single_line.h"
#include "platform/proc_text.h"

namespace vigil {

namespace {

QString fileText(const QString& root, const char* path) {
    QByteArray data;
    if (!proc::readFile(proc::joinRoot(root, path), data)) return {};
    return QString::fromUtf8(data);
}

// Value of "key : value" lines (cpuinfo) or "KEY=value" lines (os-release).
QString lineValue(const QString& text, const QString& key, QChar separator) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype sep = line.indexOf(separator);
        if (sep < 0) continue;
        if (line.left(sep).trimmed() != key) continue;
        QString value = line.mid(sep + 1);
        if (separator == QLatin1Char('=')) {
            value = value.trimmed();
            // For '=' lines the value is trimmed and one pair of matching quotes removed:
            // NAME="Example OS" gives Example OS, while a value opening with " and ending with '
            // keeps both.
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
                value.endsWith(value.front()))
                value = value.mid(1, value.size() - 2);
            return value;
        }
        // For ':' lines only one space after the colon is dropped, so "model name : A  " gives "A
        // " with its trailing spaces kept.
        return value.startsWith(QLatin1Char(' ')) ? value.mid(1) : value;
    }
    return {};
}

}  // namespace

LinuxHardwareFactsReader::LinuxHardwareFactsReader(const QString& root) : m_root(root) {}

QString LinuxHardwareFactsReader::modelIdentifier() {
    QString id = proc::readTrimmed(proc::joinRoot(m_root, "/sys/class/dmi/id/product_name"));
    if (id.isEmpty()) id = proc::readTrimmed(proc::joinRoot(m_root, "/proc/device-tree/model"));
    return singleLine(id);
}

QString LinuxHardwareFactsReader::processorBrand() {
    const QString cpuinfo = fileText(m_root, "/proc/cpuinfo");
    for (const char* key : {"model name", "Hardware", "Model"}) {
        const QString v = lineValue(cpuinfo, QString::fromLatin1(key), QLatin1Char(':'));
        // The first key whose value has any non-space text wins; that value is returned untrimmed.
        if (!v.trimmed().isEmpty()) return singleLine(v);
    }
    return {};
}

int LinuxHardwareFactsReader::logicalProcessorCount() {
    const QString cpuinfo = fileText(m_root, "/proc/cpuinfo");
    int count = 0;
    for (const QString& line : cpuinfo.split(QLatin1Char('\n'))) {
        const qsizetype sep = line.indexOf(QLatin1Char(':'));
        if (sep > 0 && line.left(sep).trimmed() == QLatin1String("processor")) ++count;
    }
    if (count > 0) return count;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // When cpuinfo lists no processor, the online count from sysconf is used, and 1 if that fails.
    return online > 0 ? static_cast<int>(online) : 1;
}

quint64 LinuxHardwareFactsReader::physicalMemoryBytes() {
    const QString meminfo = fileText(m_root, "/proc/meminfo");
    const QString v = lineValue(meminfo, QStringLiteral("MemTotal"), QLatin1Char(':')).trimmed();
    // The first word is the number of kibibytes: "16318480 kB" gives 16318480 × 1024; a missing or
    // malformed value parses as 0, so the result is 0.
    const qulonglong kb = v.section(QLatin1Char(' '), 0, 0).toULongLong();
    return static_cast<quint64>(kb) * 1024;
}

QString LinuxHardwareFactsReader::osVersion() {
    QString text = fileText(m_root, "/etc/os-release");
    if (text.isEmpty()) text = fileText(m_root, "/usr/lib/os-release");
    const QString pretty = lineValue(text, QStringLiteral("PRETTY_NAME"), QLatin1Char('='));
    if (!pretty.isEmpty()) return singleLine(pretty);
    const QString name = lineValue(text, QStringLiteral("NAME"), QLatin1Char('='));
    const QString version = lineValue(text, QStringLiteral("VERSION"), QLatin1Char('='));
    // With NAME "Foo" and no VERSION the text is "Foo " trimmed to "Foo"; with neither, "Linux".
    const QString joined = (name + QLatin1Char(' ') + version).trimmed();
    return joined.isEmpty() ? QStringLiteral("Linux") : singleLine(joined);
}

}  // namespace vigil
