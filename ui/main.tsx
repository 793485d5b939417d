import { render } from "preact";
import { browserEnvironment } from "./browserEnvironment";
import { Dashboard } from "./screen/Dashboard";
import { startInterface } from "./startInterface";

const root = document.getElementById("root");
if (root) {
  const started = startInterface(window.location.pathname, () => browserEnvironment(window));
  if (started.kind === "dashboard") {
    const { controller } = started;
    render(<Dashboard controller={controller} />, root);
    // Closing the page stops the agent; nothing needs saving, everything was saved as it changed.
    window.addEventListener("pagehide", () => controller.stop(), { once: true });
  }
}
