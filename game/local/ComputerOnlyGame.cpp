/*
 * Builds the computer-only game as a scene or as a bare node.
 */
#include "game/local/ComputerOnlyGame.h"

engine::RefPtr<engine::Scene> ComputerOnlyGame::createScene() {
  return createSceneWith<ComputerOnlyGame>();
}

engine::RefPtr<ComputerOnlyGame> ComputerOnlyGame::create() {
  return engine::createNode<ComputerOnlyGame>();
}
