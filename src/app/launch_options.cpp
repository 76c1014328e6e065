/*
 * Turns the argument list into a LaunchOptions value, and answers help, version or errors without
 * starting the GUI. parseLaunchOptions first rejects a value option left without a value as the
 * last argument. It then runs QCommandLineParser, set up with this program's options and with Qt's
 * own options as hidden entries so that those pass through. Help, version and stray arguments are
 * handled next. Finally each value option goes through a take helper that either fills a field or
 * sets error, and the first error ends parsing. answerWithoutRunning turns the result into output
 * and an exit code, or into nullopt for a normal run.
 */
#include "app/launch_options.h"

#include <QCommandLineParser>
#include <cstdio>

#include "core/single_line.h"
#include "ui/dashboard/dashboard_pages.h"

#ifndef VIGIL_APP_VERSION
// Without a build-supplied version, the version line carries no number after the program name.
#define VIGIL_APP_VERSION ""
#endif

namespace vigil {

std::optional<int> popoverTabIndex(const QString& name) {
    // The index follows this list's order: "network" gives 1 and "ai" gives 4. Any other name,
    // including an empty one, gives nullopt.
    static const char* const names[] = {"CPU", "Network", "Disk", "Memory", "AI"};
    for (int i = 0; i < 5; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return i;
    return std::nullopt;
}

namespace {

// The options of this program that take a value, in the order help lists them.
struct ValueOption {
    const char* name;
    const char* valueName;
    const char* description;
};
// This order is the one used by the help text and by validOptionsText().
constexpr ValueOption valueOptions[] = {
    {"open-popover", "TAB[/SUBTAB]",
     "Opens the popover on a tab: CPU, Network, Disk, Memory or AI; AI/0 to AI/3 pick the AI tab's sub-tab."},
    {"open-page", "TITLE", "Opens the dashboard on the page with that sidebar title, e.g. \"Sensors\" or \"AI Models\"."},
    {"dashboard", "STATE", "What the dashboard does at launch: shown (the default), closed or minimised."},
    {"stall-log", "FILE", "Appends the GUI thread's longest busy stretch and its paint count to FILE once a second."},
    {"layout-log", "FILE", "Appends how the dashboard's visible page is laid out to FILE four times a second."},
};

// Qt's own options, read by the application object: they pass through.
constexpr const char* qtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                          "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session",
                                          "display", "name", "style", "stylesheet", "qmljsdebugger"};
// These Qt options take no value.
constexpr const char* qtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "testability"};

QString validOptionsText() {
    // Produces, for example, "--help, --version, --open-popover TAB[/SUBTAB], ...", which is
    // appended to error messages.
    QStringList names{QStringLiteral("--help"), QStringLiteral("--version")};
    for (const ValueOption& o : valueOptions)
        names << QStringLiteral("--%1 %2").arg(QLatin1String(o.name), QLatin1String(o.valueName));
    return names.join(QStringLiteral(", "));
}

// The name of an argument that is one of this program's value options written
// without its value ("--open-page" or "-open-page"), else empty.
QString bareValueOption(const QString& argument) {
    // One or two leading dashes are stripped, so "-dashboard" yields "dashboard". An argument
    // without a dash, or one written as "--open-page=X", matches no name and yields empty.
    QString name = argument;
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    else
        return {};
    for (const ValueOption& o : valueOptions)
        if (name == QLatin1String(o.name)) return name;
    return {};
}

void setupParser(QCommandLineParser& parser) {
    // "-platform xcb" is Qt's long option, not six letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Vigilometer: a system monitor in the tray, with a dashboard of the machine's figures."));
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help and ends.")));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("Shows the version and ends.")));
    for (const ValueOption& o : valueOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString::fromUtf8(o.description),
                                            QString::fromLatin1(o.valueName)));
    // Registering Qt's options with a value keeps, for example, "-style fusion" from being
    // refused. It also keeps "fusion" from counting as a stray argument.
    for (const char* name : qtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

QString helpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // The parser names the program after the application object's first
    // argument, and there is none yet.
    text = QStringLiteral("Usage: vigilometer [options]") + text.mid(text.indexOf(QLatin1Char('\n')));
    text += QStringLiteral("\nQt's own options (such as -platform xcb or -style fusion) are passed on to Qt.\n");
    return text;
}

// The popover tab (and AI sub-tab) of a --open-popover value.
void takePopover(const QString& value, LaunchOptions& options) {
    // The tab name is the text before the first '/', or the whole value when there is none. "AI/2"
    // gives tab 4 and sub-tab 2.
    const QString tabName = value.section(QLatin1Char('/'), 0, 0);
    const std::optional<int> tab = popoverTabIndex(tabName);
    if (!tab) {
        options.error = QStringLiteral("unknown popover tab \"%1\" (CPU, Network, Disk, Memory or AI)").arg(tabName);
        return;
    }
    options.popoverTab = tab;
    // Resetting here means a later --open-popover without a sub-tab drops any sub-tab an earlier
    // one set.
    options.aiSubTab.reset();
    if (!value.contains(QLatin1Char('/'))) return;
    // Everything after the first '/' is kept. "AI/1/2" therefore yields "1/2", which is not a
    // number, and is refused.
    const QString sub = value.section(QLatin1Char('/'), 1);
    bool isNumber = false;
    const int subTab = sub.toInt(&isNumber);
    // Tab 4 is AI. "CPU/1" is refused even though 1 is a valid sub-tab number.
    if (*tab != 4)
        options.error = QStringLiteral("only the AI tab has sub-tabs");
    else if (!isNumber || subTab < 0 || subTab > 3)
        options.error = QStringLiteral("unknown AI sub-tab \"%1\" (0 to 3)").arg(sub);
    else
        options.aiSubTab = subTab;
}

// The dashboard page of a --open-page value, written as the sidebar writes it.
void takePage(const QString& value, LaunchOptions& options) {
    // A value that is empty or only spaces is refused.
    const QString title = value.trimmed();
    if (title.isEmpty()) {
        options.error = QStringLiteral("--open-page needs a page title");
        return;
    }
    const QStringList titles = routedTitles();
    for (const QString& known : titles) {
        // Matching ignores case, but the stored title keeps the sidebar's spelling: "sensors"
        // becomes "Sensors".
        if (known.compare(title, Qt::CaseInsensitive) == 0) {
            options.page = known;
            return;
        }
    }
    options.error = QStringLiteral("unknown page \"%1\" (%2)").arg(title, titles.join(QStringLiteral(", ")));
}

void takeDashboard(const QString& value, LaunchOptions& options) {
    // Both spellings of minimised are accepted. The error message quotes the value exactly as
    // given.
    const QString state = value.toLower();
    if (state == QLatin1String("shown"))
        options.dashboard = LaunchOptions::Dashboard::Shown;
    else if (state == QLatin1String("closed"))
        options.dashboard = LaunchOptions::Dashboard::Closed;
    else if (state == QLatin1String("minimised") || state == QLatin1String("minimized"))
        options.dashboard = LaunchOptions::Dashboard::Minimised;
    else
        options.error = QStringLiteral("unknown dashboard state \"%1\" (shown, closed or minimised)").arg(value);
}

void takeLogFile(const QString& name, const QString& value, QString& target, QString& error) {
    if (value.isEmpty())
        error = QStringLiteral("--%1 needs a file").arg(name);
    else
        target = value;
}

}  // namespace

LaunchOptions parseLaunchOptions(const QStringList& arguments) {
    LaunchOptions options;
    // An option of this program written last without its value: the parser
    // would only say that something is missing after it.
    const qsizetype endOfOptions = arguments.indexOf(QStringLiteral("--"));
    // Only the last argument is checked, and only when there is no "--" or "--" is itself last.
    // After an inner "--", the last argument is positional. For example, "--dashboard closed
    // --open-page" gives "--open-page needs a value".
    if (!arguments.isEmpty() && (endOfOptions < 0 || endOfOptions == arguments.size() - 1)) {
        const QString bare = bareValueOption(arguments.last());
        if (!bare.isEmpty()) {
            options.error = QStringLiteral("--%1 needs a value").arg(bare);
            return options;
        }
    }
    QCommandLineParser parser;
    setupParser(parser);
    // The parser takes the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("vigilometer")} + arguments)) {
        // A one-letter unknown option is written back with one dash, as in "-x", and longer ones
        // with two. Other parse failures fall back to the parser's own error text.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            options.error = QStringLiteral("unknown option \"%1%2\" (valid: %3)")
                                .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                     unknown.first(), validOptionsText());
        else
            options.error = parser.errorText().trimmed() + QStringLiteral(" (valid: ") + validOptionsText() +
                            QLatin1Char(')');
        return options;
    }
    // Help is checked before version, so help wins when both are given. Both also win over stray
    // arguments.
    if (parser.isSet(QStringLiteral("help"))) {
        options.action = LaunchOptions::Action::Help;
        options.text = helpText(parser);
        return options;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        options.action = LaunchOptions::Action::Version;
        options.text = QStringLiteral("Vigilometer %1\n").arg(QStringLiteral(VIGIL_APP_VERSION));
        return options;
    }
    // Anything after "--" lands here as a positional argument, so it is refused.
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("unexpected argument \"%1\" (valid: %2)")
                            .arg(parser.positionalArguments().first(), validOptionsText());
        return options;
    }
    // Every value is checked; when an option is given twice, the last one counts.
    for (const QString& value : parser.values(QStringLiteral("open-popover"))) {
        takePopover(value, options);
        // The first refused value stops parsing, so later values are not looked at.
        if (!options.ok()) return options;
    }
    for (const QString& value : parser.values(QStringLiteral("open-page"))) {
        takePage(value, options);
        if (!options.ok()) return options;
    }
    for (const QString& value : parser.values(QStringLiteral("dashboard"))) {
        takeDashboard(value, options);
        if (!options.ok()) return options;
    }
    for (const QString& value : parser.values(QStringLiteral("stall-log"))) {
        // The error is written straight into options.error, which ok() reads next.
        takeLogFile(QStringLiteral("stall-log"), value, options.stallLog, options.error);
        if (!options.ok()) return options;
    }
    for (const QString& value : parser.values(QStringLiteral("layout-log"))) {
        takeLogFile(QStringLiteral("layout-log"), value, options.layoutLog, options.error);
        if (!options.ok()) return options;
    }
    return options;
}

std::optional<int> answerWithoutRunning(const LaunchOptions& options) {
    if (!options.ok()) {
        // One line, whatever the arguments held.
        std::fprintf(stderr, "vigilometer: %s\n", singleLine(options.error).toLocal8Bit().constData());
        return 2;
    }
    // Only a plain run returns nullopt, which tells the caller to start the application.
    if (options.action == LaunchOptions::Action::Run) return std::nullopt;
    const QByteArray text = options.text.toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // Flushing makes the text appear before main() returns the exit code.
    std::fflush(stdout);
    return 0;
}

}  // namespace vigil
