// Renders a gallery of the kit's pieces and a sheet of its symbols to PNG
// files for a person to look at (scripts/snapshots.sh; tests/ui/kit_test.cpp
// checks the pieces).
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QSlider>
#include <gtest/gtest.h>

#include "ui/kit/kit.h"
#include "ui/snapshot_util.h"

using namespace vigil::kit;

TEST(KitSnapshot, Gallery) {
    QWidget root;
    root.setFixedWidth(420);
    auto* col = vstack(10, insetsAll(12));
    root.setLayout(col);

    // styles and names are paired by index, and the loop below walks all six pairs.
    const TextStyle styles[] = {TextStyle::LargeTitle, TextStyle::Title, TextStyle::Title2, TextStyle::Headline,
                                TextStyle::Body, TextStyle::Caption};
    const char* names[] = {"Large title", "Title", "Title 2", "Headline", "Body", "Caption"};
    auto* typeRow = hstack(10);
    for (int i = 0; i < 6; ++i) typeRow->addWidget(new Text(QString::fromLatin1(names[i]), font(styles[i]), primaryLabel()));
    col->addLayout(typeRow);
    // A monospaced line of digits shows whether the digits take equal widths.
    col->addWidget(new Text(QStringLiteral("Mono 1234567890 <b>plain</b>"), systemFont(12, QFont::DemiBold, FontDesign::Monospaced), secondaryLabel()));

    auto* colours = hstack(6);
    // Ten system colours are drawn as 14-point dots. The flexible space that follows keeps them
    // packed to the left.
    for (auto c : {SystemColor::Blue, SystemColor::Red, SystemColor::Green, SystemColor::Orange, SystemColor::Yellow,
                   SystemColor::Purple, SystemColor::Cyan, SystemColor::Pink, SystemColor::Gray, SystemColor::Indigo})
        colours->addWidget(new Dot(systemColor(c), 14));
    addFlexibleSpace(colours);
    col->addLayout(colours);

    auto* symbols = hstack(6);
    // The last name, "no.such.symbol", shows what SymbolView draws for a name like it.
    for (const char* s : {"bolt.fill", "battery.100", "sparkles", "snowflake", "play.fill", "cpu", "memorychip",
                          "internaldrive", "network", "gearshape", "xmark", "wifi", "app.fill", "fanblades.fill",
                          "thermometer.high", "no.such.symbol"}) {
        auto* v = new SymbolView(QString::fromLatin1(s), 12, cyan());
        // A fixed frame width of 20 gives every symbol the same cell, whatever the glyph's own
        // width.
        v->setFrameWidth(20);
        symbols->addWidget(v);
    }
    addFlexibleSpace(symbols);
    col->addLayout(symbols);

    auto* shapes = hstack(10);
    // An alpha of 13 out of 255 is about 0.05, which matches the card's "white at 0.05" caption.
    auto* card = new Card(QColor(255, 255, 255, 13), 12);
    card->stack()->addWidget(new Text(QStringLiteral("Card"), font(TextStyle::Headline), primaryLabel()));
    card->stack()->addWidget(new Text(QStringLiteral("white at 0.05"), systemFont(10), secondaryLabel()));
    shapes->addWidget(card);
    auto* capsule = new RoundedRect(withOpacity(blue(), 0.3));
    capsule->setCapsule(true);
    capsule->setFixedSize(80, 24);
    shapes->addWidget(capsule);
    // The arc fraction of 0.34 matches the "34" placed in the ring's centre.
    auto* ring = new RingView(50, 4);
    ring->setTrackColor(withOpacity(blue(), 0.3));
    ring->setArcColor(blue());
    ring->setFraction(0.34);
    ring->centerStack()->addWidget(new Text(QStringLiteral("34"), systemFont(12, QFont::Bold)), 0, Qt::AlignCenter);
    shapes->addWidget(ring);
    // The second ring uses a thicker line with round caps at 0.75, to compare against the
    // flat-capped ring.
    auto* ring2 = new RingView(50, 8);
    ring2->setTrackColor(withOpacity(yellow(), 0.2));
    ring2->setArcColor(yellow());
    ring2->setRoundCaps(true);
    ring2->setFraction(0.75);
    shapes->addWidget(ring2);
    addFlexibleSpace(shapes);
    col->addLayout(shapes);

    auto* controls = hstack(10);
    // One button shows a symbol only; the next shows a symbol with a text label.
    auto* plain = new PlainButton;
    plain->setSymbol(QStringLiteral("sparkles"), 10, purple());
    controls->addWidget(plain);
    auto* plainText = new PlainButton;
    plainText->setSymbol(QStringLiteral("gearshape"), 12, primaryLabel());
    plainText->setLabelText(QStringLiteral("Settings"), systemFont(12), primaryLabel());
    controls->addWidget(plainText);
    controls->addWidget(new FilledButton(QStringLiteral("Default")));
    controls->addWidget(new FilledButton(QStringLiteral("Bordered"), FilledButton::Style::Bordered));
    // A checked and an unchecked switch sit side by side, so both states appear in one picture.
    auto* on = new ToggleSwitch;
    on->setChecked(true);
    controls->addWidget(on);
    controls->addWidget(new ToggleSwitch);
    auto* spin = new Spinner;
    spin->setFixedSize(32, 32);
    controls->addWidget(spin);
    addFlexibleSpace(controls);
    col->addLayout(controls);

    auto* picker = new SegmentedPicker({QStringLiteral("CPU"), QStringLiteral("GPU"), QStringLiteral("Memory")});
    // Index 1 selects "GPU", the middle segment.
    picker->setCurrentIndex(1);
    col->addWidget(picker);
    auto* bar = new LinearProgress;
    bar->setValue(0.25);
    col->addWidget(bar);
    // The second bar differs from the first in value (0.6), vertical scale (1.5) and tint (green).
    auto* bar2 = new LinearProgress;
    bar2->setValue(0.6);
    bar2->setVisualScaleY(1.5);
    bar2->setTint(green());
    col->addWidget(bar2);
    col->addWidget(new Divider);
    auto* pills = hstack(6);
    pills->addWidget(new Pill(QStringLiteral("Online"), systemFont(10, QFont::Bold), green(), withOpacity(green(), 0.2)));
    pills->addWidget(new Pill(QStringLiteral("Offline"), systemFont(10, QFont::Bold), red(), withOpacity(red(), 0.2)));
    pills->addWidget(new Pill(QStringLiteral("P0"), systemFont(8, QFont::Bold), primaryLabel(), withOpacity(white(), 0.1),
                              {2, 2, 2, 2}, 4));
    // A light-theme material fill is placed among the dark-background pieces.
    auto* mat = new MaterialBackground(materialFill(vigil::AppTheme::Light), 10);
    mat->setFixedSize(90, 24);
    pills->addWidget(mat);
    addFlexibleSpace(pills);
    col->addLayout(pills);

    auto* fieldRow = hstack(10);
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Ask about your machine..."));
    styleTextField(field);
    fieldRow->addWidget(field, 1);
    auto* slider = new QSlider(Qt::Horizontal);
    // The slider's 50 to 100 range with a value of 90 puts the thumb at four fifths of the track.
    slider->setRange(50, 100);
    slider->setValue(90);
    styleSlider(slider, blue());
    fieldRow->addWidget(slider, 1);
    col->addLayout(fieldRow);

    const QString path = vigil::test::saveSnapshot(&root, QStringLiteral("kit_gallery"));
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Every symbol of the table, large, with its name: for checking by eye that
// each draws a plain glyph (no logo, no letter) and that "name" and
// "name.fill" differ where the font allows.
TEST(KitSnapshot, SymbolSheet) {
    // Symbols are laid out four per row. Index i goes to row i / 4 and column i % 4, so i = 9
    // lands in row 2, column 1.
    const QStringList names = symbolNames();
    QWidget root;
    root.setFixedWidth(900);
    auto* grid = new QGridLayout(&root);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(4);
    const int columns = 4;
    for (int i = 0; i < names.size(); ++i) {
        auto* cell = hstack(6);
        auto* v = new SymbolView(names[i], 18, white());
        v->setFrameWidth(26);
        cell->addWidget(v);
        cell->addWidget(new Text(names[i], systemFont(10), secondaryLabel()));
        cell->addStretch(1);
        grid->addLayout(cell, i / columns, i % columns);
    }
    // adjustSize runs before sizeHint is read, so the saved picture covers every grid row. The
    // sheet is drawn on a fixed dark colour.
    root.adjustSize();
    const QString path = vigil::test::saveSnapshot(&root, QStringLiteral("kit_symbol_sheet"), root.sizeHint(),
                                                   QColor(20, 22, 28));
    EXPECT_TRUE(QFileInfo::exists(path));
}
