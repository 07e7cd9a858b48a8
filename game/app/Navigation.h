// Where the shell leads between screens that live in different parts of the game: the result
// and quit popups of a game lead to the main menu, the splash screen to the sign-in screen or the
// main menu, the colour choice to the local game. The wiring registers how each destination is
// built; a request for one that nobody has registered is logged and ignored, so the running screen
// simply stays.
#pragma once

#include <functional>

#include "platform/engine/base/Ref.h"
#include "platform/engine/scene/Layer.h"

using SceneFactory = std::function<engine::RefPtr<engine::Scene>()>;

enum class Destination { MainMenu, SignIn, WaitingRoom, OnlineGame, LocalGame };

// Replaces (or, with an empty factory, removes) how a destination is built.
void setDestinationScene(Destination destination, SceneFactory factory);
bool hasDestinationScene(Destination destination);
// Forgets every destination.
void clearDestinationScenes();
// Replaces the running scene by the destination's scene, with a fade of `fadeSeconds` (0: none).
// False when no factory is registered or it built nothing.
bool goTo(Destination destination, float fadeSeconds = 0);
