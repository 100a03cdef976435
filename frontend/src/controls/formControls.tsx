import type { ReactNode, SelectHTMLAttributes } from 'react';
import './controls.css';

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export type SelectBoxProps = SelectHTMLAttributes<HTMLSelectElement> & { options?: SelectOption[]; children?: ReactNode; className?: string };

// A styled selection list; every other property goes to the <select> unchanged.
export function SelectBox({ options, children, className = '', ...rest }: SelectBoxProps) {
  return (
    <select className={`bq-select${className ? ` ${className}` : ''}`} {...rest}>
      {options?.map((o) => (
        <option key={o.value} value={o.value} disabled={o.disabled}>
          {o.label}
        </option>
      ))}
      {children}
    </select>
  );
}

export interface ToggleSwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  'aria-label'?: string;
  id?: string;
}

// A check box drawn as a switch; the invisible box lies over the whole track, so a click anywhere toggles.
export function ToggleSwitch({ checked, onChange, disabled = false, ...rest }: ToggleSwitchProps) {
  return (
    <span className={`bq-toggle${disabled ? ' disabled' : ''}`}>
      <input type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} {...rest} />
      <span className="bq-toggle-track" aria-hidden="true">
        <span className="bq-toggle-knob" />
      </span>
    </span>
  );
}

export interface FormRowProps {
  label: string;
  children: ReactNode;
  className?: string;
  controlClassName?: string;
}

// A label on the left and its control on the right. The label names the control for assistive
// technology through a wrapping <label> when the control is a single form element.
export function FormRow({ label, children, className = '', controlClassName = '' }: FormRowProps) {
  return (
    <label className={`bq-form-row${className ? ` ${className}` : ''}`}>
      <span className="bq-form-row-label">{label}</span>
      <span className={`bq-form-row-control${controlClassName ? ` ${controlClassName}` : ''}`}>{children}</span>
    </label>
  );
}
