// Filled by the progress download client.
