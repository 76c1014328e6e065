#include "app/launch_options.h"

namespace vigil {

std::optional<int> popoverTabIndex(const QString& name) {
    static const char* const names[] = {"CPU", "Network", "Disk", "Memory", "AI"};
    for (int i = 0; i < 5; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return i;
    return std::nullopt;
}

namespace {

// Reads the value of an option given as "--name VALUE" or "--name=VALUE".
// Returns true when arguments[i] is that option; i then points at its last part.
bool takeValue(const QStringList& arguments, qsizetype& i, const QString& name, std::optional<QString>& value,
               QString& error) {
    const QString& arg = arguments[i];
    if (arg == name) {
        if (i + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(name);
            return true;
        }
        value = arguments[++i];
        return true;
    }
    if (arg.startsWith(name + QLatin1Char('='))) {
        value = arg.mid(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

LaunchOptions parseLaunchOptions(const QStringList& arguments) {
    LaunchOptions options;
    for (qsizetype i = 0; i < arguments.size() && options.ok(); ++i) {
        std::optional<QString> value;
        if (takeValue(arguments, i, QStringLiteral("--open-popover"), value, options.error)) {
            if (!value) break;
            const QString tabName = value->section(QLatin1Char('/'), 0, 0);
            const std::optional<int> tab = popoverTabIndex(tabName);
            if (!tab) {
                options.error = QStringLiteral("unknown popover tab \"%1\" (CPU, Network, Disk, Memory or AI)").arg(tabName);
                break;
            }
            options.popoverTab = tab;
            options.aiSubTab.reset();
            if (value->contains(QLatin1Char('/'))) {
                const QString sub = value->section(QLatin1Char('/'), 1);
                bool isNumber = false;
                const int subTab = sub.toInt(&isNumber);
                if (*tab != 4) {
                    options.error = QStringLiteral("only the AI tab has sub-tabs");
                } else if (!isNumber || subTab < 0 || subTab > 3) {
                    options.error = QStringLiteral("unknown AI sub-tab \"%1\" (0 to 3)").arg(sub);
                } else {
                    options.aiSubTab = subTab;
                }
            }
        } else if (takeValue(arguments, i, QStringLiteral("--open-page"), value, options.error)) {
            if (!value) break;
            if (value->trimmed().isEmpty())
                options.error = QStringLiteral("--open-page needs a page title");
            else
                options.page = value->trimmed();
        } else if (takeValue(arguments, i, QStringLiteral("--dashboard"), value, options.error)) {
            if (!value) break;
            const QString state = value->toLower();
            if (state == QLatin1String("shown"))
                options.dashboard = LaunchOptions::Dashboard::Shown;
            else if (state == QLatin1String("closed"))
                options.dashboard = LaunchOptions::Dashboard::Closed;
            else if (state == QLatin1String("minimised") || state == QLatin1String("minimized"))
                options.dashboard = LaunchOptions::Dashboard::Minimised;
            else
                options.error = QStringLiteral("unknown dashboard state \"%1\" (shown, closed or minimised)").arg(*value);
        } else if (takeValue(arguments, i, QStringLiteral("--stall-log"), value, options.error)) {
            if (!value) break;
            if (value->isEmpty())
                options.error = QStringLiteral("--stall-log needs a file");
            else
                options.stallLog = *value;
        } else if (takeValue(arguments, i, QStringLiteral("--layout-log"), value, options.error)) {
            if (!value) break;
            if (value->isEmpty())
                options.error = QStringLiteral("--layout-log needs a file");
            else
                options.layoutLog = *value;
        }
    }
    return options;
}

}  // namespace vigil
