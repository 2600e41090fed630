import { forwardRef, type ButtonHTMLAttributes } from "react";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger" | "danger-ghost";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "sm" | "md";
  iconOnly?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "md", iconOnly = false, type = "button", className, ...rest },
  ref,
) {
  const classes = ["km-btn", `km-btn--${variant}`, `km-btn--${size}`];
  if (iconOnly) classes.push("km-btn--icon");
  if (className) classes.push(className);
  return <button ref={ref} type={type} className={classes.join(" ")} {...rest} />;
});
