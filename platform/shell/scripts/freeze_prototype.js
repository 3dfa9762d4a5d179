// Freezes Object.prototype so that no page code can add to or change what every object inherits.
Object.freeze(Object.prototype);
