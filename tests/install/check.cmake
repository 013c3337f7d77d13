# Placeholder until the install check lands.
