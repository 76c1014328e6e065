/*
 * Checks the drawing kit piece by piece: the symbol table against the icon font and the shapes its
 * glyphs draw, the ring's arc geometry and spring, number formatting, plain-text labels with their
 * help tooltips, eliding and size hints, colour helpers, small controls and keyed row reuse.
 * Pictures are read back as pixels, either from pixmaps and grabs or from widgets shown off
 * screen, with the event loop spun for a short while so painting and timers run. The one test that
 * changes the C numeric locale puts the previous one back before it ends.
 */
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <limits>

#include "support/shown_tooltip.h"
#include "support/test_env.h"
#include "ui/ui_fixtures.h"
#include "ui/kit/kit.h"

using namespace vigil::kit;

namespace {
// A pixel counts as drawn when its alpha is not zero, so an unknown symbol's transparent pixmap
// reads as blank; an image with no pixels is blank too.
bool imageIsBlank(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) return false;
    return true;
}
}  // namespace

// The font file is opened directly with QRawFont at 24 px, so each table entry is checked against
// the file itself and a code point without a glyph fails under its own name.
TEST(KitSymbols, EveryTableEntryHasAGlyphInTheIconFont) {
    ASSERT_FALSE(symbolFontFamily().isEmpty()) << "icon font not loaded from " << symbolFontPath().toStdString();
    QRawFont raw(symbolFontPath(), 24);
    ASSERT_TRUE(raw.isValid());
    for (auto it = symbolTable().cbegin(); it != symbolTable().cend(); ++it)
        EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(it.value()))) << it.key().toStdString();
}

TEST(KitSymbols, NamesTheScreensUseAreKnownAndOthersDrawNothing) {
    for (const char* name : {"bolt.fill", "battery.100", "sparkles", "snowflake", "cpu", "memorychip", "internaldrive",
                             "network", "gearshape", "xmark", "app.fill", "play.fill", "wifi", "arrow.up", "arrow.down",
                             "fanblades.fill", "thermometer.high", "cpu.fill"})
        EXPECT_TRUE(hasSymbol(QString::fromLatin1(name))) << name;

    // An unknown name maps to code point 0, and its pixmap in white at 12 stays fully transparent
    // while a known name at the same size leaves some pixel drawn.
    EXPECT_EQ(symbolCodePoint(QStringLiteral("no.such.symbol")), 0u);
    const QImage unknown = symbolPixmap(QStringLiteral("no.such.symbol"), 12, Qt::white).toImage();
    EXPECT_TRUE(imageIsBlank(unknown));
    const QImage known = symbolPixmap(QStringLiteral("bolt.fill"), 12, Qt::white).toImage();
    EXPECT_FALSE(imageIsBlank(known));

    // Even with no glyph to draw, a frame width set on the view still decides its width, and the
    // grabbed view stays transparent.
    SymbolView view(QStringLiteral("no.such.symbol"), 10, Qt::white);
    view.setFrameWidth(20);
    EXPECT_EQ(view.width(), 20);  // the frame stays, empty
    EXPECT_TRUE(imageIsBlank(view.grab().toImage()));
}

// Code points of the Material Design Icons font as Debian ships it (the
// names in its style sheet): a name without ".fill" takes the outlined glyph
// where the font has one, and no symbol draws a letter or a logo.
TEST(KitSymbols, NamesMapToPlainGlyphs) {
    const struct {
        const char* name;
        char32_t codePoint;
    } cases[] = {
        {"trash.fill", 0xF1C0},                   // delete (a filled bin)
        {"trash", 0xF1C1},                        // delete-variant (an outlined bin)
        {"trash.circle.fill", 0xF5E8},            // delete-forever
        {"bolt.fill", 0xF241},                    // flash
        {"bolt.horizontal.circle.fill", 0xF241},  // flash, not flash-auto with its letter A
        {"safari.fill", 0xF18B},                  // compass
        {"safari", 0xF18C},                       // compass-outline
        {"folder.fill", 0xF24B},                  // folder
        {"folder", 0xF256},                       // folder-outline
        {"shippingbox.circle.fill", 0xF3D6},      // package-variant
    };
    // Each name is compared on its own, and a failure is reported with the name that failed.
    for (const auto& c : cases) EXPECT_EQ(symbolCodePoint(QString::fromLatin1(c.name)), c.codePoint) << c.name;
}

TEST(KitSymbols, TheSnowflakeIsAPlainSixArmedFlakeNotACloud) {
    // Large enough to measure; the freeze button shows it at 10 pt.
    const QImage flake = symbolPixmap(QStringLiteral("snowflake"), 40, Qt::white).toImage().convertToFormat(
        QImage::Format_ARGB32);
    // At 40 the pixmap is 50 px wide; the arm points below, up to 18 px from the centre, rely on
    // that size.
    ASSERT_EQ(flake.width(), 50);
    ASSERT_FALSE(imageIsBlank(flake));
    EXPECT_FALSE(imageIsBlank(symbolPixmap(QStringLiteral("snowflake"), 10, Qt::white).toImage()));
    // Positions are rounded to the nearest pixel: 24.5 becomes 25.
    const auto alpha = [&](double x, double y) { return qAlpha(flake.pixel(int(std::lround(x)), int(std::lround(y)))); };
    // For a width of 50 the centre is 24.5, between pixels 24 and 25.
    const double c = (flake.width() - 1) / 2.0;
    // Drawn at the centre and along six arms, one straight up and one straight down.
    EXPECT_GT(alpha(c, c), 128);
    for (int k = 0; k < 6; ++k) {
        // The arms lie at 90, 150, 210, 270, 330 and 30 degrees; y is subtracted because image
        // rows grow downward, so k 0 points straight up and k 3 straight down.
        const double a = qDegreesToRadians(90.0 + 60.0 * k);
        for (double r : {8.0, 14.0, 18.0})
            EXPECT_GT(alpha(c + r * std::cos(a), c - r * std::sin(a)), 128) << "arm " << k << " at " << r;
    }
    // The same upside down and mirrored: no cloud above falling snow.
    for (const QImage& turned : {flake.mirrored(false, true), flake.mirrored(true, false)}) {
        // difference adds up how far each pixel's alpha differs from the flipped image's, and ink
        // is the total alpha of the original; a shape with a cloud on top and snow below would
        // differ greatly once turned.
        long difference = 0, ink = 0;
        for (int y = 0; y < flake.height(); ++y)
            for (int x = 0; x < flake.width(); ++x) {
                difference += std::abs(qAlpha(flake.pixel(x, y)) - qAlpha(turned.pixel(x, y)));
                ink += qAlpha(flake.pixel(x, y));
            }
        // The ratio must stay under 15% of the ink; ink is above zero because the image was
        // asserted not blank.
        EXPECT_LT(double(difference) / double(ink), 0.15);
    }
    // It draws as a symbol the screens can name, and in the freeze button's size.
    EXPECT_TRUE(hasSymbol(QStringLiteral("snowflake")));
    EXPECT_TRUE(symbolNames().contains(QStringLiteral("snowflake")));
    SymbolView freeze(QStringLiteral("snowflake"), 10, Qt::white);
    // The view sized for 10 asks for 13 by 13, the size the freeze button shows.
    EXPECT_EQ(freeze.sizeHint(), QSize(13, 13));
}

TEST(KitSymbols, TheOutlinedAndTheFilledBinDrawDifferently) {
    const QImage outlined = symbolPixmap(QStringLiteral("trash"), 20, Qt::white).toImage();
    const QImage filled = symbolPixmap(QStringLiteral("trash.fill"), 20, Qt::white).toImage();
    ASSERT_FALSE(imageIsBlank(outlined));
    // QImage equality compares the pixels, so two bins with the same size and any differing pixel
    // count as different.
    EXPECT_NE(outlined, filled);
}

TEST(KitSymbols, NoSymbolDrawsAMakersLogo) {
    // Logos of makers, products and languages in this font.
    const char32_t logos[] = {
        0xF02D /* amazon */,         0xF032 /* android */,        0xF035 /* apple */,
        0xF036 /* apple-finder */,   0xF037 /* apple-ios */,      0xF038 /* apple-mobileme */,
        0xF039 /* apple-safari */,   0xF2AD /* google */,         0xF2AF /* google-chrome */,
        0xF2BC /* google-play */,    0xF2B6 /* google-drive */,   0xF239 /* firefox */,
        0xF300 /* internet-explorer */, 0xF1E9 /* edge */,        0xF3CE /* opera */,
        0xF372 /* microsoft */,      0xF5B3 /* windows */,        0xF3C6 /* office */,
        0xF33D /* linux */,          0xF548 /* ubuntu */,         0xF43F /* raspberrypi */,
        0xF2A3 /* github-box */,     0xF2A4 /* github-circle */,  0xF2A2 /* git */,
        0xF399 /* nodejs */,         0xF671 /* language-c */,     0xF672 /* language-cpp */,
        0xF31B /* language-csharp */, 0xF31C /* language-css3 */, 0xF31D /* language-html5 */,
        0xF31E /* language-javascript */, 0xF31F /* language-php */, 0xF320 /* language-python */,
        0xF321 /* language-python-text */, 0xF610 /* visualstudio */, 0xF5B9 /* xbox */,
        0xF414 /* playstation */,    0xF4D3 /* steam */,          0xF4B1 /* slack */,
        0xF1E3 /* dropbox */,        0xF4AF /* skype */,          0xF436 /* quicktime */,
        0xF544 /* twitter */,        0xF20C /* facebook */,       0xF242 /* flash-auto: a bolt with an A */,
    };
    // Every table entry is compared with every one of the 45 listed code points, and a match is
    // reported under the entry's name.
    for (auto it = symbolTable().cbegin(); it != symbolTable().cend(); ++it)
        for (char32_t logo : logos) EXPECT_NE(it.value(), logo) << it.key().toStdString();
}

// For a 100 by 100 frame and a line of 8 the centre is (50, 50) and the radius 46 = 50 - 8/2, so
// the line's outer edge meets the frame; a quarter arc runs from (50, 4) to (96, 50).
TEST(KitRing, ArcStartsAtTwelveAndRunsClockwise) {
    const QSizeF frame(100, 100);
    const RingGeometry g = ringGeometry(frame, 8);
    EXPECT_DOUBLE_EQ(g.center.x(), 50);
    EXPECT_DOUBLE_EQ(g.radius, 46);

    const QPainterPath quarter = ringArcPath(frame, 8, 0.25);
    EXPECT_NEAR(quarter.pointAtPercent(0).x(), 50, 1e-6);
    EXPECT_NEAR(quarter.pointAtPercent(0).y(), 4, 1e-6);   // twelve o'clock
    EXPECT_NEAR(quarter.pointAtPercent(1).x(), 96, 1e-6);  // three o'clock: clockwise
    EXPECT_NEAR(quarter.pointAtPercent(1).y(), 50, 1e-6);

    // Zero or negative fractions give an empty path; a whole ring has length 2π·46, about 289.0,
    // within 0.5.
    EXPECT_TRUE(ringArcPath(frame, 8, 0).isEmpty());
    EXPECT_TRUE(ringArcPath(frame, 8, -0.3).isEmpty());
    EXPECT_NEAR(ringArcPath(frame, 8, 1.0).length(), 2 * M_PI * 46, 0.5);
    // ringTrimEnd caps at 1, lets values below zero through, and turns NaN into 0.
    EXPECT_DOUBLE_EQ(ringTrimEnd(1.7), 1.0);
    EXPECT_DOUBLE_EQ(ringTrimEnd(-0.2), -0.2);  // not limited below
    EXPECT_DOUBLE_EQ(ringTrimEnd(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

// Whole numbers are cut towards zero, 47.8 to 47 and -3.9 to -3, and NaN, infinities and ±1e19
// show "--"; 9.2e18 still prints in full, so the cut-off lies between 9.2e18 and 1e19, near the
// range of a signed 64-bit integer.
TEST(KitFormat, WholeNumbersAreSafeForAnyDouble) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {47.8, "47"},
        {-3.9, "-3"},
        {0.0, "0"},
        {950.7, "950"},
        {std::numeric_limits<double>::quiet_NaN(), "--"},
        {std::numeric_limits<double>::infinity(), "--"},
        {-std::numeric_limits<double>::infinity(), "--"},
        {1e19, "--"},
        {-1e19, "--"},
        {9.2e18, "9200000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(wholeNumberText(c.value).toStdString(), c.text) << c.value;
    // roundedNumberText rounds to nearest instead (37.6 to 38), and format follows printf: %.0f of
    // 37.6 gives 38 and %.1f of 3.25 gives 3.2.
    EXPECT_EQ(roundedNumberText(37.6), QStringLiteral("38"));
    EXPECT_EQ(roundedNumberText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("--"));
    EXPECT_EQ(format("%.0f%%", 37.6), QStringLiteral("38%"));
    EXPECT_EQ(format("%.1f GB", 3.25), QStringLiteral("3.2 GB"));
}

// Text handed markup keeps it as plain text, unchanged, so tags and entities show literally
// instead of being interpreted.
TEST(KitText, OutsideTextIsNeverRichText) {
    Text t(QStringLiteral("<b>evil</b> &amp;"), systemFont(12), primaryLabel());
    EXPECT_EQ(t.textFormat(), Qt::PlainText);
    EXPECT_EQ(t.text(), QStringLiteral("<b>evil</b> &amp;"));

    // setHelp keeps the raw text for helpText, but the tooltip built from it must not carry the
    // raw "<img" markup; a short plain text becomes the tooltip as it is.
    QWidget w;
    setHelp(&w, QStringLiteral("<img src=x> /usr/bin/a&b"));
    EXPECT_EQ(helpText(&w), QStringLiteral("<img src=x> /usr/bin/a&b"));
    EXPECT_FALSE(w.toolTip().contains(QStringLiteral("<img")));
    setHelp(&w, QStringLiteral("Resume Process"));
    EXPECT_EQ(w.toolTip(), QStringLiteral("Resume Process"));
}

TEST(KitText, HelpOfOutsideTextWrapsAtAReadableWidthAndStaysOnTheScreen) {
    // The primary screen's geometry bounds every tooltip checked below; without a screen the test
    // stops.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    // A small widget in the screen's bottom-right corner, where a tooltip has
    // the least room.
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    // A 50 by 20 widget 10 px in from the screen's right and bottom edges, at right - 60 and
    // bottom - 30.
    host.setGeometry(area.right() - 60, area.bottom() - 30, 50, 20);
    host.show();
    QCoreApplication::processEvents();
    // Whitespace is dropped before comparing because wrapping may add line breaks; every other
    // character must come through.
    auto noSpace = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); };
    struct Case {
        const char* what;
        QString text;
    };
    // Long tokens with nowhere to break, a path, a command repeated six times, markup with an
    // ampersand, and a text that already holds a newline.
    const Case cases[] = {
        {"routed model name", QStringLiteral("hf.co/bartowski/") + QString(300, QLatin1Char('Q')) + QStringLiteral(":Q4_K_M")},
        {"model file path", QStringLiteral("/home/someone/.ollama/models/blobs/sha256-") +
                                QStringLiteral("0123456789abcdef").repeated(8) + QStringLiteral("/weights.gguf")},
        {"process command line", QStringLiteral("python3 -m vllm.entrypoints.openai.api_server --model some-model ").repeated(6)},
        {"markup", QStringLiteral("<b>bold?</b> <img src=x> ") + QString(200, QLatin1Char('W')) + QStringLiteral(" a&b")},
        {"two paragraphs", QStringLiteral("first line\n") + QString(150, QLatin1Char('m'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setHelp(&host, c.text);
        EXPECT_EQ(helpText(&host), c.text);
        QLabel* tip = vigil::test::hoverForToolTip(&host, QPoint(40, 10));
        ASSERT_NE(tip, nullptr);
        const QRect r = tip->geometry();
        // The tip is at most 480 wide and taller than two lines, so long texts wrap rather than
        // running on, and the whole rectangle stays within the screen.
        EXPECT_LE(r.width(), 480);
        EXPECT_GT(r.height(), 2 * tip->fontMetrics().height());  // several lines
        EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        // Every character is there, shown as it is, markup included.
        EXPECT_EQ(noSpace(vigil::test::toolTipReading(tip)), noSpace(c.text));
    }
    // Short texts are left as they are.
    for (const QString& text : {QStringLiteral("2001:db8::8a2e:370:7334"), QStringLiteral("Resume Process")}) {
        // Short texts come back exactly as given, with no wrapping added, and also stay within the
        // screen.
        setHelp(&host, text);
        QLabel* tip = vigil::test::hoverForToolTip(&host, QPoint(40, 10));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(vigil::test::toolTipReading(tip), text);
        EXPECT_TRUE(area.contains(tip->geometry()));
    }
    // The last tooltip is hidden so it does not linger into later tests.
    QToolTip::hideText();
}

TEST(KitText, ElidesAtTheRequestedEnd) {
    Text head(QStringLiteral("/very/long/path/to/some/deep/folder/executable"), systemFont(12), primaryLabel());
    // Eliding on the left keeps the end, the executable's name, with the ellipsis first; eliding
    // on the right below keeps the start and ends with the ellipsis.
    head.setElideMode(Qt::ElideLeft);
    head.resize(90, 20);
    EXPECT_TRUE(head.displayedText().startsWith(QStringLiteral("…")));
    EXPECT_TRUE(head.displayedText().endsWith(QStringLiteral("executable")));

    Text tail(QStringLiteral("averyveryverylongprocessname"), systemFont(12), primaryLabel());
    tail.setElideMode(Qt::ElideRight);
    tail.resize(60, 20);
    EXPECT_TRUE(tail.displayedText().startsWith(QStringLiteral("avery")));
    EXPECT_TRUE(tail.displayedText().endsWith(QStringLiteral("…")));
}

TEST(KitColors, OpacityAndSchemes) {
    // withOpacity multiplies the colour's own alpha: white 1.0 × 0.2 = 0.2, and 128/255 ≈ 0.5 ×
    // 0.5 ≈ 0.25.
    EXPECT_NEAR(withOpacity(white(), 0.2).alphaF(), 0.2, 0.01);
    EXPECT_NEAR(withOpacity(QColor(0, 0, 0, 128), 0.5).alphaF(), 0.25, 0.01);
    EXPECT_NE(blue(ColorScheme::Dark), blue(ColorScheme::Light));
    EXPECT_EQ(srgb(0.0, 0.95, 1.0).alpha(), 255);

    QWidget root;
    QWidget child(&root);
    // The scheme defaults to Dark and is inherited: setting it on the root changes what the child
    // reports.
    EXPECT_EQ(colorScheme(&child), ColorScheme::Dark);
    setColorScheme(&root, ColorScheme::Light);
    EXPECT_EQ(colorScheme(&child), ColorScheme::Light);
}

TEST(KitControls, ProgressClampsAndPickerSelectsByClick) {
    LinearProgress bar;
    // 6 × 0.25 = 1.5 clamps to 1, -1 clamps to 0, and NaN also reads as 0.
    bar.setValue(6.0 * 0.25);
    EXPECT_DOUBLE_EQ(bar.fraction(), 1.0);
    bar.setValue(-1);
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.0);
    bar.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.0);

    SegmentedPicker picker({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    picker.resize(300, 22);
    QSignalSpy spy(&picker, &SegmentedPicker::currentIndexChanged);
    // Clicking the centre of segment 2 selects it and emits once; setting the index it already has
    // emits nothing more.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(2).center());
    EXPECT_EQ(picker.currentIndex(), 2);
    EXPECT_EQ(spy.count(), 1);
    picker.setCurrentIndex(2);
    EXPECT_EQ(spy.count(), 1);  // no change, no signal

    ToggleSwitch sw;
    EXPECT_FALSE(sw.isChecked());
    QTest::mouseClick(&sw, Qt::LeftButton);
    EXPECT_TRUE(sw.isChecked());
}

// A bar given the figure it already shows is not drawn again (the swap bar
// is handed its figure every second).
TEST(KitControls, ProgressRepaintsOnlyWhenItsFillChanges) {
    // The window is shown off screen and the loop spun before the counter is installed, so the
    // first paint is not counted.
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* bar = new LinearProgress(&window);
    bar->resize(200, 6);
    bar->setValue(0.5, 2.0);
    window.show();
    vigil::test::spinFor(30);
    struct Counter : QObject {
        int paints = 0;
        // Paint events reaching the bar are counted; returning false lets each paint go on as
        // usual.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    bar->installEventFilter(&counter);
    // 1/4 is the same fraction as 0.5/2, so no paint is expected; 3/4 changes the fill and must
    // paint exactly once.
    bar->setValue(1.0, 4.0);  // the same quarter
    vigil::test::spinFor(30);
    EXPECT_EQ(counter.paints, 0);
    bar->setValue(3.0, 4.0);
    vigil::test::spinFor(30);
    EXPECT_EQ(counter.paints, 1);
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.75);
}

TEST(KitPopover, DismissalIsReported) {
    QWidget host;
    host.resize(200, 100);
    auto* anchor = new PlainButton(&host);
    anchor->setSymbol(QStringLiteral("sparkles"), 10, purple());
    host.show();
    // The popover hangs from a button in a shown host; hiding it by any means must report
    // dismissed once.
    AnchoredPopover pop(anchor);
    pop.stack()->addWidget(new Text(QStringLiteral("Hello"), systemFont(12)));
    QSignalSpy spy(&pop, &AnchoredPopover::dismissed);
    pop.present();
    EXPECT_TRUE(pop.isVisible());
    pop.hide();
    EXPECT_EQ(spy.count(), 1);
}

TEST(KitTheme, SchemeMaterialAndPill) {
    // Themes map onto the two schemes; the Standard material fill is translucent and differs from
    // the Light theme's.
    EXPECT_EQ(schemeOf(vigil::AppTheme::Light), ColorScheme::Light);
    EXPECT_EQ(schemeOf(vigil::AppTheme::Cyberpunk), ColorScheme::Dark);
    EXPECT_LT(materialFill(vigil::AppTheme::Standard).alpha(), 255);
    EXPECT_NE(materialFill(vigil::AppTheme::Light), materialFill(vigil::AppTheme::Standard));

    // The pill's label, like Text, shows markup literally.
    Pill pill(QStringLiteral("<i>Online</i>"), systemFont(10, QFont::Bold), green(), withOpacity(green(), 0.2));
    EXPECT_TRUE(pill.isCapsule());
    EXPECT_EQ(pill.label()->text(), QStringLiteral("<i>Online</i>"));
    EXPECT_EQ(pill.label()->textFormat(), Qt::PlainText);

    ScrollView scroll;
    scroll.stack()->addWidget(new Text(QStringLiteral("row"), systemFont(12)));
    // The scroll view's scrolled widget is its content widget.
    EXPECT_EQ(scroll.widget(), scroll.content());
}

TEST(KitRing, SpringMovesTheShownArcToTheTarget) {
    RingView ring(100, 8);
    ring.setSpringAnimation(0.2, 0.7);
    // While the ring is hidden a new fraction is shown at once; once shown, the target changes at
    // once but the displayed value only moves towards it.
    ring.setFraction(0.2);  // not shown yet: set at once
    EXPECT_DOUBLE_EQ(ring.displayedFraction(), 0.2);
    ring.show();
    ring.setFraction(0.8);
    EXPECT_DOUBLE_EQ(ring.fraction(), 0.8);
    EXPECT_LT(ring.displayedFraction(), 0.8);
    bool overshot = false;
    // overshot is latched on every poll; the wait lasts up to 3000 ms and ends only when the
    // displayed value equals 0.8 exactly, so the spring must settle on the target rather than near
    // it.
    EXPECT_TRUE(vigil::test::waitUntil([&] {
        overshot = overshot || ring.displayedFraction() > 0.8 + 1e-6;
        return ring.displayedFraction() == 0.8;
    }, 3000));
    EXPECT_TRUE(overshot);  // an under-damped spring passes its target once
}

// The track is drawn once and kept: it must follow the ring's colour and size.
TEST(KitRing, TrackFollowsItsColourAndSizeAndTheArcDrawsOverIt) {
    // With a ring 100 wide and a line of 8, the track's line at nine o'clock lies at x 50 - 46 =
    // 4, y 50.
    vigil::test::BlackWindow black(QSize(200, 200));
    QWidget& window = black.window;
    auto* ring = new RingView(100, 8, &window);
    ring->setTrackColor(QColor(255, 0, 0));
    ring->setArcColor(QColor(0, 0, 255));
    ring->setFraction(0.3);  // from twelve o'clock to past three
    window.show();
    vigil::test::spinFor(30);
    auto at = [&](int x, int y) { return black.at(x, y); };
    // On the track's line at nine o'clock (x 4, y 50): red; at three o'clock, under the arc: blue.
    EXPECT_EQ(at(4, 50), QColor(255, 0, 0));
    EXPECT_EQ(at(96, 50).blue(), 255);
    EXPECT_EQ(at(50, 50), QColor(0, 0, 0));  // the middle stays clear
    // The kept track must be drawn again in the new colour.
    ring->setTrackColor(QColor(0, 255, 0));
    vigil::test::spinFor(30);
    EXPECT_EQ(at(4, 50), QColor(0, 255, 0));
    // At 60 wide the centre is (30, 30) and the radius 26, so the line at nine o'clock moves to
    // (4, 30); (4, 50) now lies about 32.8 from the centre, outside the ring, and must be black.
    ring->setFixedSize(60, 60);
    vigil::test::spinFor(30);
    EXPECT_EQ(at(4, 30), QColor(0, 255, 0));
    EXPECT_EQ(at(4, 50), QColor(0, 0, 0));  // nothing left of the larger track
}

TEST(KitRows, KeyedRowsKeepWidgetsPerKey) {
    // sync calls make for keys that have no row yet and update for keys that do, and drops rows
    // whose keys are gone.
    KeyedRows rows;
    int made = 0, updated = 0;
    auto make = [&](int) -> QWidget* {
        ++made;
        return new QWidget;
    };
    auto update = [&](QWidget*, int) { ++updated; };
    rows.sync({1, 2, 3}, make, update);
    QWidget* two = rows.row(2);
    rows.sync({3, 2, 2, 9}, make, update);  // a repeated key gets one row
    // The first sync makes 1, 2, 3; the second updates 3 and 2, makes 9 as the fourth, skips the
    // repeated 2 and drops 1, so the order becomes 3, 2, 9 with the same widget for 2 at index 1.
    EXPECT_EQ(made, 4);
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(rows.keys(), (QList<qint64>{3, 2, 9}));
    EXPECT_EQ(rows.row(2), two);
    EXPECT_EQ(rows.row(1), nullptr);
    EXPECT_EQ(rows.rows().at(1), two);
}

TEST(KitFormat, DecimalMarkIgnoresTheUserLocale) {
    // A locale with a decimal comma, when the machine has one.
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // The returned name is copied because the next setlocale call may overwrite it; "C" is used
    // when there is none.
    const std::string saved = previous ? previous : "C";
    // The first locale the machine accepts is kept; if none is accepted the check still runs in
    // the current one.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
        if (setlocale(LC_NUMERIC, name)) break;
    // The mark must be a point whatever the locale: 12.25 prints as 12.2.
    EXPECT_EQ(format("%.1f KB/s", 12.25), QStringLiteral("12.2 KB/s"));
    setlocale(LC_NUMERIC, saved.c_str());
}

TEST(KitText, OneLineLabelsAskForTheSameWidthWhateverTheirText) {
    // 7 + 393 = 400 characters with no space.
    const QString longName = QStringLiteral("llama3-") + QString(393, QLatin1Char('x'));
    for (auto mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
        Text shortText(QStringLiteral("ab"), systemFont(12));
        Text longText(longName, systemFont(12));
        shortText.setElideMode(mode);
        longText.setElideMode(mode);
        // In every elide mode a one-line label asks for the same minimum size whatever its text,
        // under 30 px, so a long name never sets a layout's minimum width.
        EXPECT_EQ(longText.minimumSizeHint(), shortText.minimumSizeHint()) << int(mode);
        EXPECT_LT(longText.minimumSizeHint().width(), 30) << int(mode);
        // The whole text is the help, also after it changes.
        EXPECT_EQ(helpText(&longText), longName);
        longText.setText(QStringLiteral("qwen2:7b"));
        EXPECT_EQ(helpText(&longText), QStringLiteral("qwen2:7b"));
    }
    // A help of the owner's own stays when the text changes.
    Text path(QStringLiteral("python3"), systemFont(12));
    path.setElideMode(Qt::ElideRight);
    setHelp(&path, QStringLiteral("/usr/bin/python3"));
    path.setText(QStringLiteral("python3.11"));
    EXPECT_EQ(helpText(&path), QStringLiteral("/usr/bin/python3"));

    // Wrapping anywhere: the narrowest width does not follow the longest word.
    Text wrapped(longName, systemFont(12));
    // Wrapping anywhere, the minimum width no longer depends on the longest word, and at 200 px
    // the text takes over three times the height it needs at 4000 px.
    wrapped.setWrapAnywhere(true);
    Text wrappedShort(QStringLiteral("ab"), systemFont(12));
    wrappedShort.setWrapAnywhere(true);
    EXPECT_EQ(wrapped.minimumSizeHint().width(), wrappedShort.minimumSizeHint().width());
    EXPECT_GT(wrapped.heightForWidth(200), 3 * wrapped.heightForWidth(4000));
}

TEST(KitTheme, AnElidingPillShrinksWithItsRow) {
    const QString longName = QString(400, QLatin1Char('q'));
    QWidget row;
    auto* line = hstack();
    row.setLayout(line);
    auto* pill = new Pill(longName, systemFont(8, QFont::Bold), blue(), withOpacity(blue(), 0.2));
    pill->setElideMode(Qt::ElideRight);
    line->addWidget(pill);
    line->addStretch(1);
    // Eliding lets the row's minimum width fall under 60 despite a 400-character name; once shown
    // at 200 the pill ends inside the row and shows an ellipsis, with the full name as help.
    EXPECT_LT(row.minimumSizeHint().width(), 60);
    row.resize(200, 30);
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    QCoreApplication::processEvents();
    EXPECT_LE(pill->geometry().right(), 200);
    EXPECT_TRUE(pill->label()->displayedText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(helpText(pill->label()), longName);
}

TEST(KitShapes, ADividerDrawsItsLineOverItsBackground) {
    Divider plain;
    Divider onWhite;
    onWhite.setBackground(withOpacity(white(), 0.05));
    // A background under the divider leaves its line colour as it was.
    EXPECT_EQ(onWhite.lineColor(), plain.lineColor());  // still the standard line
    auto pixel = [](Divider& d) {
        d.resize(10, 1);
        // Each divider is drawn 10 by 1 over opaque black and the middle pixel read back.
        QImage img(10, 1, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        d.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return QColor(img.pixel(5, 0));
    };
    // Over black: the standard line alone, and a little brighter with the white fill under it.
    EXPECT_NEAR(pixel(plain).red(), 38, 1);
    // 5% white under the 95% line gives 0.05·255 + 0.95·38 = 12.75 + 36.1 ≈ 48.85, within 1.5.
    EXPECT_NEAR(pixel(onWhite).red(), 255 * (1 - 0.95 * (1 - 38 / 255.0)), 1.5);
}
