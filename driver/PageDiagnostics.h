#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

class DriverPage;
class StopFlag;

// What a diagnostic bundle needs of the hidden browser: a picture of the page.
namespace PageDiagnostics {

// How long a picture may take to show more than an empty page.
inline constexpr std::chrono::milliseconds ShotLimit{3000};

QString programVersion();

// A PNG picture of the page as a window of ShotLimit's size would show it,
// with every password field emptied first; empty when none could be taken.
// The page is lent to a view for the picture and goes on without one.
QByteArray screenshot(DriverPage *page, const StopFlag *stop);

} // namespace PageDiagnostics
