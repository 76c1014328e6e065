/*
 * Draws one process line: an icon slot, the name, and two figure columns. setProcess chooses
 * between the process's own icon and a fallback symbol, and between its short name and full path.
 * setColumns fills the two figure texts.
 */
#include "ui/ProcessColumnsRow.h"

#include <QLabel>

#include "services/ProcessInfoData.h"

namespace vigil {

using namespace kit;

ProcessColumnsRow::ProcessColumnsRow(int columnWidth, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = hstack(kDefaultSpacing, insets(2, 0, 2, 0));
    setLayout(row);

    // Only one of the symbol or the image is visible, and the fixed 20 x 20 holder keeps the name
    // at the same x either way.
    auto* iconHolder = new QWidget;
    iconHolder->setFixedSize(20, 20);
    auto* iconBox = hstack(0);
    iconHolder->setLayout(iconBox);
    m_symbol = new SymbolView(QStringLiteral("app.fill"), 13, white());
    m_symbol->setFrameWidth(20);
    auto* image = new QLabel;
    image->setFixedSize(16, 16);
    image->setScaledContents(true);
    m_image = image;
    iconBox->addWidget(m_symbol, 0, Qt::AlignCenter);
    iconBox->addWidget(m_image, 0, Qt::AlignCenter);
    row->addWidget(iconHolder, 0, Qt::AlignVCenter);

    m_name = new Text(QString(), systemFont(12, QFont::Medium), primaryLabel());
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addStretch(1);

    const QFont figures = systemFont(12, QFont::DemiBold, FontDesign::Monospaced);
    m_first = new Text(QString(), figures, primaryLabel());
    m_second = new Text(QString(), figures, primaryLabel());
    for (Text* t : {m_first, m_second}) {
        // A columnWidth of zero or less leaves the figure columns at their natural width and
        // default alignment, so their numbers do not line up across rows.
        if (columnWidth > 0) {
            t->setFixedWidth(columnWidth);
            t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        row->addWidget(t, 0, Qt::AlignVCenter);
    }
}

void ProcessColumnsRow::setProcess(const ProcessInfoData& process, bool showFullPath) {
    const bool hasImage = !process.icon.isNull();
    m_symbol->setVisible(!hasImage);
    m_image->setVisible(hasImage);
    if (hasImage) static_cast<QLabel*>(m_image)->setPixmap(process.icon.pixmap(QSize(16, 16), devicePixelRatioF()));
    m_name->setText(showFullPath ? process.fullPath : process.name);
    // Eliding on the left keeps the end of a long path, the executable's name, in view; a short
    // name is cut on the right instead.
    m_name->setElideMode(showFullPath ? Qt::ElideLeft : Qt::ElideRight);
    // The help text is always the full path, even when the row shows only the short name.
    setHelp(m_name, process.fullPath);
}

void ProcessColumnsRow::setColumns(const QString& first, const QString& second) {
    m_first->setText(first);
    m_second->setText(second);
}

}  // namespace vigil
