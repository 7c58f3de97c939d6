// Draws assets/images/app_logo_transparent.png (512 px). Build against Qt6::Gui and
// run with the output path; kept so the logo can be redrawn, not part of the build.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int S = 512;
    QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, S, S), 86, 86);
    QLinearGradient g(0, 0, S, S);
    g.setColorAt(0, QColor(0x79C0FF));
    g.setColorAt(0.45, QColor(0x388BFD));
    g.setColorAt(1, QColor(0x0550AE));
    p.fillPath(tile, g);
    // A soft light from the top-left.
    QRadialGradient shine(QPointF(S * 0.25, S * 0.2), S * 0.7);
    shine.setColorAt(0, QColor(255, 255, 255, 60));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(tile, shine);

    // The cloud: three lobes over a rounded base.
    QPainterPath cloud;
    cloud.addEllipse(QPointF(196, 262), 78, 78);
    cloud.addEllipse(QPointF(292, 226), 104, 104);
    cloud.addEllipse(QPointF(370, 290), 62, 62);
    cloud.addRoundedRect(QRectF(118, 262, 314, 90), 45, 45);
    cloud.setFillRule(Qt::WindingFill);
    cloud = cloud.simplified();
    p.fillPath(cloud.translated(0, 10), QColor(3, 40, 100, 70));
    p.fillPath(cloud, Qt::white);

    // Two arrows, up and down: the transfer.
    QPen pen(QColor(0x1F6FEB), 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(238, 318), QPointF(238, 214));
    p.drawPolyline(QPolygonF{{204, 248}, {238, 214}, {272, 248}});
    p.drawLine(QPointF(318, 222), QPointF(318, 326));
    p.drawPolyline(QPolygonF{{284, 292}, {318, 326}, {352, 292}});
    p.end();
    return img.save(argv[1]) ? 0 : 1;
}
