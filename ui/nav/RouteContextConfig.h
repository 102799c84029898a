#pragma once

#include <QString>
#include <functional>

namespace zel {

class RoutePage;

// How a view pushed on a RoutePage is presented.
struct RouteContextConfig {
    QString title;                                   // header title while on top
    bool showFinishButton = false;                   // "完成" at the right
    std::function<void()> onFinish;                  // the finish button
    std::function<void(RoutePage&)> onFinishContext; // with the page, at push time
};

} // namespace zel
