The application archive of Hello.app stands here; the sample runtime prints its path.
