// What a program scene's golden was drawn from, so that a scene changed after its golden was made is
// noticed. The expected-failure mark is left out: it changes without changing the drawing.
import { createHash } from 'node:crypto';

export function sceneDigest(scene) {
  const { known, ...drawn } = scene;
  return createHash('sha256').update(JSON.stringify(drawn)).digest('hex').slice(0, 16);
}
