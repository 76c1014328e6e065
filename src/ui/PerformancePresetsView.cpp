#include "ui/PerformancePresetsView.h"
namespace vigil {
PerformancePresetsView::PerformancePresetsView(QWidget* parent) : QWidget(parent) {}
}  // namespace vigil
