import "./screen/theme.css";
import { render } from "preact";
import { browserEnvironment, browserServiceClient } from "./browserEnvironment";
import { openDocumentStore } from "./agent/localStore";
import { storeKeys } from "./agent/storeKeys";
import { Dashboard } from "./screen/Dashboard";
import { deferredPostureCamera, lazyPostureCard } from "./screen/lazyCards";
import { startInterface } from "./startInterface";

const root = document.getElementById("root");
if (root) {
  // The posture card and its camera load after the first paint, like the other cards below the fold.
  const camera = deferredPostureCamera();
  const started = startInterface(window.location.pathname, () => ({ ...browserEnvironment(window), camera }));
  if (started.kind === "dashboard") {
    const { controller } = started;
    const PostureCard = lazyPostureCard(camera);
    render(<Dashboard controller={controller} postureCard={<PostureCard />} />, root);
    // Closing the page stops the agent and releases the camera; nothing needs
    // saving, everything was saved as it changed.
    window.addEventListener("pagehide", () => controller.stop(), { once: true });
  } else {
    // Few documents ever open at the payment return address: its page loads on its own.
    // It reads the device id this browser already has (it creates none) to prove it
    // placed the order.
    const deviceId = openDocumentStore(window)?.getItem(storeKeys.deviceId) ?? null;
    void import("./service/PaymentReturnPage").then(({ PaymentReturnPage }) =>
      render(<PaymentReturnPage search={window.location.search} service={browserServiceClient(window)} deviceId={deviceId} />, root),
    );
  }
}
