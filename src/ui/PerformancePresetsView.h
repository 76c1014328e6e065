#pragma once
#include <QWidget>
namespace vigil {
class PerformancePresetsView : public QWidget {
    Q_OBJECT
public:
    explicit PerformancePresetsView(QWidget* parent = nullptr);
};
}  // namespace vigil
