#pragma once

#include "core/router/route_page.h"
#include "core/router/route_table.h"
#include "core/router/router_config.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>

#include <optional>

namespace quorvanth {

// The page stack of the app and the way to change it. Navigations run the
// redirect first; when a redirect is asynchronous, the navigation completes
// later, and a navigation started in the meantime wins over it (the late
// answer is dropped). Pages are widgets only in the RouterView; the router
// itself holds route matches and builders.
class Router : public QObject
{
    Q_OBJECT
public:
    // Starts navigating to the configured initial location at once.
    explicit Router(RouterConfig config, QObject* parent = nullptr);
    ~Router() override;

    // Replaces the whole stack with the pages of `location` (a nested route
    // brings its parents' pages below it).
    void go(const QString& location);
    // Puts the top page of `location` above the current page.
    void push(const QString& location);
    // Removes the top page when there is one below it, then runs the redirect
    // for the location it reveals, as a refresh does.
    void pop();
    bool canPop() const { return m_pages.size() > 1; }
    // Runs the redirect again for the current location (or restarts the
    // pending navigation): the state the redirect reads has changed.
    void refresh();

    // The location of the top page; empty until the first navigation ends.
    RouteLocation currentLocation() const;
    const QList<RoutePage>& pages() const { return m_pages; }
    bool isNavigating() const { return m_pending.has_value(); }

    static QString noRouteError(const RouteLocation& location);

Q_SIGNALS:
    void pagesChanged();
    void locationChanged(const quorvanth::RouteLocation& location);

private:
    enum class Kind
    {
        go,
        push,
        refresh,
    };
    struct Request
    {
        Kind kind;
        QString location;
    };

    void start(Request request);
    QCoro::Task<> navigate(Request request, quint64 generation);
    // Puts the pages of a finished navigation in place: a push adds the top
    // one, anything else replaces the stack.
    void show(Kind kind, const QList<RoutePage>& pages);
    RoutePage errorPage(const RouteLocation& location, const QString& error) const;
    void setPages(QList<RoutePage> pages);

    RouteTable m_table;
    ErrorPageBuilder m_errorPageBuilder;
    RedirectFunction m_redirect;
    int m_redirectLimit;
    QList<RoutePage> m_pages;
    std::optional<Request> m_pending;
    quint64 m_generation = 0;
    quint64 m_pushCount = 0;
};

} // namespace quorvanth
