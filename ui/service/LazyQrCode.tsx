import { useEffect, useState } from "preact/hooks";
import { loadOnce } from "../agent/loadOnce";
import type { QrCode as QrCodeComponent } from "./QrCode";

const loadQrCode = loadOnce(() => import("./QrCode").then((module) => module.QrCode));

/** The QR encoder is needed only once an order shows a code, so it loads then. */
export function LazyQrCode({ text }: { text: string }) {
  const [QrCode, setQrCode] = useState<typeof QrCodeComponent | null>(null);
  useEffect(() => {
    let current = true;
    loadQrCode().then(
      (component) => {
        if (current) setQrCode(() => component);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  return QrCode ? <QrCode text={text} /> : null;
}
