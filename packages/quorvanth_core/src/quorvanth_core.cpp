// The binding package; its sources live in bridge_generated/.
