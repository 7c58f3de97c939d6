#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace quorvanth::screenshots {

struct ShotContext
{
    bool dark = false;
    QSize size;
};

// One screen to render: `build` makes the widget with fixture data. Sizes
// and languages default to the program's (wide and narrow, English).
struct ShotCase
{
    QString name;
    std::function<QWidget*(const ShotContext&)> build;
    std::vector<QSize> sizes = {};
    std::vector<QString> languages = {};
};

std::vector<ShotCase>& registry();

struct Registrar
{
    Registrar(QString name, std::function<QWidget*(const ShotContext&)> build)
    {
        registry().push_back({std::move(name), std::move(build), {}});
    }
    Registrar(QString name, std::vector<QSize> sizes, std::function<QWidget*(const ShotContext&)> build)
    {
        registry().push_back({std::move(name), std::move(build), std::move(sizes)});
    }
    Registrar(QString name, std::vector<QSize> sizes, std::vector<QString> languages,
              std::function<QWidget*(const ShotContext&)> build)
    {
        registry().push_back({std::move(name), std::move(build), std::move(sizes), std::move(languages)});
    }
};

} // namespace quorvanth::screenshots

#define QV_SHOT_CONCAT2(a, b) a##b
#define QV_SHOT_CONCAT(a, b) QV_SHOT_CONCAT2(a, b)
// Registers a screen: QV_SCREENSHOT("splash", [](const ShotContext&) { return new SplashScreen; });
#define QV_SCREENSHOT(name, ...)                                                                             \
    static const ::quorvanth::screenshots::Registrar QV_SHOT_CONCAT(qvShot_, __COUNTER__)(name, __VA_ARGS__)
// A phone-sized screen in English and Japanese: QV_COMPACT_SCREENSHOT("console_page", [](...) { ... });
#define QV_COMPACT_SCREENSHOT(name, ...)                                                                     \
    static const ::quorvanth::screenshots::Registrar QV_SHOT_CONCAT(qvShot_, __COUNTER__)(                   \
        name, {QSize(390, 844)}, {QStringLiteral("en"), QStringLiteral("ja")}, __VA_ARGS__)
