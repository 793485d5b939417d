import { HeartPulse } from "./icons";
import "./BrandBlock.css";

/** The brand mark with the product name, on the dashboard and the payment return page. */
export function BrandBlock({ subtitle }: { subtitle: string }) {
  return (
    <div class="brand">
      <span class="brand-mark">
        <HeartPulse size={24} aria-hidden="true" />
      </span>
      <div>
        <h1>Vessamo</h1>
        <p>{subtitle}</p>
      </div>
    </div>
  );
}
