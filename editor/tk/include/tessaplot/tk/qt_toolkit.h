#pragma once
// The Qt 6 Widgets back end of the toolkit.  Only the program's main and the
// back end's own tests include this header.

#include <memory>

#include "tessaplot/tk/toolkit.h"

class QWidget;
class QScrollBar;

namespace tessaplot::tk {

// Makes the QApplication when there is none yet.
std::unique_ptr<Toolkit> createQtToolkit(int& argc, char** argv);

// Widgets behind numbers, for tests that drive the back end with QTest.
QWidget* qtWindowClient(Toolkit& tk, int window);
QWidget* qtWindowOuter(Toolkit& tk, int window);
QWidget* qtGadgetWidget(Toolkit& tk, int gadget);
QScrollBar* qtScrollBar(Toolkit& tk, int window, int bar);
// Events queued and not yet taken by waitEvent.
int qtPendingEvents(Toolkit& tk);

}  // namespace tessaplot::tk
