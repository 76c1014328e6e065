#include <QApplication>

#include "app/app_entry.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return vigil::runApplication(app);
}
