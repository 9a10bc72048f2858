// The game ends after its second drawn frame, whose picture the test keeps.
function life_step() {
  lifeSteps++;
  if (lifeSteps == 3) game_end();
}
