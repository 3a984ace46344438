// The line between the browser and the host: a TCP relay on loopback that a
// test can cut. DevTools' offline mode stops the browser from opening
// connections, but leaves one that is open alone; a network that drops out
// ends those too, as a reset, which is what cut() does.
import { createConnection, createServer } from "node:net";

export async function startLine(hostPort, cleanUp) {
  const pairs = new Set();
  const server = createServer((browserSide) => {
    const hostSide = createConnection({ host: "127.0.0.1", port: hostPort });
    const pair = { browserSide, hostSide };
    pairs.add(pair);
    const end = () => {
      pairs.delete(pair);
      browserSide.destroy();
      hostSide.destroy();
    };
    browserSide.on("error", end);
    hostSide.on("error", end);
    browserSide.on("close", end);
    hostSide.on("close", end);
    browserSide.pipe(hostSide);
    hostSide.pipe(browserSide);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  cleanUp(() => {
    for (const { browserSide, hostSide } of pairs) {
      browserSide.destroy();
      hostSide.destroy();
    }
    return new Promise((resolve) => server.close(resolve));
  });
  return {
    port: server.address().port,
    // Every connection through the line ends at once, both ways, as a reset.
    cut() {
      for (const { browserSide, hostSide } of [...pairs]) {
        browserSide.resetAndDestroy();
        hostSide.resetAndDestroy();
      }
      pairs.clear();
    },
  };
}
