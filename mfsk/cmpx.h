#pragma once
// Complex number with two plain fields. No constructor: arrays of it are not
// initialised when allocated.
#include <cmath>

template <class Type>
struct Cmpx {
  Type Re;  // real part
  Type Im;  // imaginary part

  // Re^2 + Im^2
  Type Energy() const { return Re * Re + Im * Im; }

  // Sets the value from polar form: phase in radians, magnitude.
  void SetPhase(double Phase, double Magnitude) {
    Re = Type(Magnitude * std::cos(Phase));
    Im = Type(Magnitude * std::sin(Phase));
  }
};

template <class Type>
Cmpx<Type>& operator*=(Cmpx<Type>& Value, double Factor) {
  Value.Re *= Factor;
  Value.Im *= Factor;
  return Value;
}
