// Opt-in hardening: nothing the page loads can add to or change the
// prototype every object inherits from.
Object.freeze(Object.prototype)
