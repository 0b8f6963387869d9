#pragma once
// The program's start-up: application object, splash and its six messages,
// the main window, the event loop.
#include <QString>

#include <array>
#include <chrono>

class QSplashScreen;

namespace kestrune {

// Shown on the splash one after another, each held for the pause below.
inline const std::array<QString, 6> STARTUP_MESSAGES = {
    QStringLiteral("Starting Kestrune..."),      QStringLiteral("Initializing capture engine..."),
    QStringLiteral("Detecting network interfaces..."), QStringLiteral("Preparing filters..."),
    QStringLiteral("Loading packet viewer..."),  QStringLiteral("Ready!"),
};

// How long each message stays up, with the GUI thread blocked.
inline constexpr std::chrono::milliseconds SPLASH_MESSAGE_PAUSE{600};

// The text handed to the splash for one message: seven line feeds lift it
// from the bottom edge, then the message.
QString splash_message_text(const QString& message);

// Shows each start-up message on the splash in white at the bottom centre,
// lets the splash repaint once, then blocks for the pause.
void show_startup_messages(QSplashScreen& splash, std::chrono::milliseconds pause = SPLASH_MESSAGE_PAUSE);

// The whole start-up. Returns the event loop's result, the process exit code.
int run_application(int argc, char** argv);

}  // namespace kestrune
