#include "app/app_main.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return quorvanth::runApplication(app);
}
