#pragma once
// The read-only process line of the Disk and Network tabs: icon, name (or
// full path) with the full path as help text, flexible space, and two figure
// columns. No buttons.
#include <QIcon>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

struct ProcessInfoData;

class ProcessColumnsRow : public QWidget {
    Q_OBJECT
public:
    // columnWidth 0: the columns take their text's width.
    explicit ProcessColumnsRow(int columnWidth, QWidget* parent = nullptr);

    void setProcess(const ProcessInfoData& process, bool showFullPath);
    void setColumns(const QString& first, const QString& second);

    kit::SymbolView* symbolView() const { return m_symbol; }
    QWidget* imageView() const { return m_image; }
    kit::Text* nameLabel() const { return m_name; }
    kit::Text* firstColumn() const { return m_first; }
    kit::Text* secondColumn() const { return m_second; }

private:
    kit::SymbolView* m_symbol;
    QWidget* m_image;
    kit::Text* m_name;
    kit::Text* m_first;
    kit::Text* m_second;
};

}  // namespace vigil
